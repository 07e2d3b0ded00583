<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>qvUIMainMenu</name>
    <message>
        <source>Welcome to Quenvar!</source>
        <translation>Willkommen bei Quenvar!</translation>
    </message>
    <message>
        <source>CREATE ACCOUNT</source>
        <translation>KONTO ERSTELLEN</translation>
    </message>
    <message>
        <source>SIGN IN</source>
        <translation>ANMELDEN</translation>
    </message>
    <message>
        <source>Sign in to Quenvar</source>
        <translation>Bei Quenvar anmelden</translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation>Passwort vergessen?</translation>
    </message>
    <message>
        <source>Bank-grade encryption</source>
        <translation>Verschlüsselung auf Bankniveau</translation>
    </message>
    <message>
        <source>Region switching</source>
        <translation>Regionswechsel</translation>
    </message>
    <message>
        <source>Unlimited data</source>
        <translation>Unbegrenztes Datenvolumen</translation>
    </message>
    <message>
        <source>No internet connection</source>
        <translation>Keine Internetverbindung</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Verbindung wird hergestellt...</translation>
    </message>
    <message>
        <source>CLOSE</source>
        <translation>SCHLIESSEN</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Wird geladen...</translation>
    </message>
</context>
</TS>
