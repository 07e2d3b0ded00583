<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- A few entries of the tests' own: the form's context, and another context with a form text. -->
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
    <name>qvUI::MainMenu</name>
    <message>
        <source>CLOSE</source>
        <translation>SCHLIESSEN</translation>
    </message>
</context>
</TS>
