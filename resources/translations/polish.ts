<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL" sourcelanguage="en">
<context>
    <name>qvUIMainMenu</name>
    <message>
        <source>Welcome to Quenvar!</source>
        <translation>Witamy w Quenvar!</translation>
    </message>
    <message>
        <source>CREATE ACCOUNT</source>
        <translation>UTWÓRZ KONTO</translation>
    </message>
    <message>
        <source>SIGN IN</source>
        <translation>ZALOGUJ SIĘ</translation>
    </message>
    <message>
        <source>Sign in to Quenvar</source>
        <translation>Zaloguj się do Quenvar</translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation>Nie pamiętasz hasła?</translation>
    </message>
    <message>
        <source>Bank-grade encryption</source>
        <translation>Szyfrowanie na poziomie bankowym</translation>
    </message>
    <message>
        <source>Region switching</source>
        <translation>Zmiana regionu</translation>
    </message>
    <message>
        <source>Unlimited data</source>
        <translation>Nieograniczone dane</translation>
    </message>
    <message>
        <source>No internet connection</source>
        <translation>Brak połączenia z internetem</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Łączenie...</translation>
    </message>
    <message>
        <source>CLOSE</source>
        <translation>ZAMKNIJ</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Ładowanie...</translation>
    </message>
</context>
</TS>
