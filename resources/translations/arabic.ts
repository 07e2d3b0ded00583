<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar_SA" sourcelanguage="en">
<context>
    <name>qvUIMainMenu</name>
    <message>
        <source>Welcome to Quenvar!</source>
        <translation>مرحبًا بك في Quenvar!</translation>
    </message>
    <message>
        <source>CREATE ACCOUNT</source>
        <translation>إنشاء حساب</translation>
    </message>
    <message>
        <source>SIGN IN</source>
        <translation>تسجيل الدخول</translation>
    </message>
    <message>
        <source>Sign in to Quenvar</source>
        <translation>سجّل الدخول إلى Quenvar</translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation>هل نسيت كلمة المرور؟</translation>
    </message>
    <message>
        <source>Bank-grade encryption</source>
        <translation>تشفير بمستوى البنوك</translation>
    </message>
    <message>
        <source>Region switching</source>
        <translation>تبديل المنطقة</translation>
    </message>
    <message>
        <source>Unlimited data</source>
        <translation>بيانات غير محدودة</translation>
    </message>
    <message>
        <source>No internet connection</source>
        <translation>لا يوجد اتصال بالإنترنت</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>جارٍ الاتصال...</translation>
    </message>
    <message>
        <source>CLOSE</source>
        <translation>إغلاق</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>جارٍ التحميل...</translation>
    </message>
</context>
<context>
    <name>QGuiApplication</name>
    <message>
        <source>QT_LAYOUT_DIRECTION</source>
        <translation>RTL</translation>
    </message>
</context>
</TS>
