<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- A few entries of the tests' own: the forms' contexts, and another context with a form text. -->
<TS version="2.1" language="de_DE">
<context>
    <name>qvUIMainMenu</name>
    <message>
        <source>SIGN IN</source>
        <translation>ANMELDEN</translation>
    </message>
    <message>
        <source>UPGRADE NOW</source>
        <translation>JETZT UPGRADEN</translation>
    </message>
    <message>
        <source>Share The Love</source>
        <translation>Teile die Liebe</translation>
    </message>
    <message>
        <source>${TORRENT REGION NAME}</source>
        <translation>never looked up: a sample the window replaces</translation>
    </message>
    <message>
        <source>Enter your email</source>
        <translation>E-Mail-Adresse eingeben</translation>
    </message>
</context>
<context>
    <name>AboutDialog</name>
    <message>
        <source>Quenvar - About</source>
        <translation>Quenvar - Info</translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation>Anmelden</translation>
    </message>
</context>
<context>
    <name>RegisterDialog</name>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Create account</source>
        <translation>Konto erstellen</translation>
    </message>
</context>
<context>
    <name>qvUI::MainMenu</name>
    <message>
        <source>CLOSE</source>
        <translation>SCHLIESSEN</translation>
    </message>
</context>
</TS>
