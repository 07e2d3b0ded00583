<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar">
<context>
    <name>qvUIMainMenu</name>
    <message>
        <source>SIGN IN</source>
        <translation>تسجيل الدخول</translation>
    </message>
</context>
</TS>
