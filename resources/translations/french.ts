<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="en">
<context>
    <name>qvUIMainMenu</name>
    <message>
        <source>Welcome to Quenvar!</source>
        <translation>Bienvenue sur Quenvar !</translation>
    </message>
    <message>
        <source>CREATE ACCOUNT</source>
        <translation>CRÉER UN COMPTE</translation>
    </message>
    <message>
        <source>SIGN IN</source>
        <translation>SE CONNECTER</translation>
    </message>
    <message>
        <source>Sign in to Quenvar</source>
        <translation>Connectez-vous à Quenvar</translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation>Mot de passe oublié ?</translation>
    </message>
    <message>
        <source>Bank-grade encryption</source>
        <translation>Chiffrement de niveau bancaire</translation>
    </message>
    <message>
        <source>Region switching</source>
        <translation>Changement de région</translation>
    </message>
    <message>
        <source>Unlimited data</source>
        <translation>Données illimitées</translation>
    </message>
    <message>
        <source>No internet connection</source>
        <translation>Aucune connexion Internet</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Connexion...</translation>
    </message>
    <message>
        <source>CLOSE</source>
        <translation>FERMER</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Chargement...</translation>
    </message>
</context>
</TS>
