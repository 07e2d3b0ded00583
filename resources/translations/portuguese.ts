<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR" sourcelanguage="en">
<context>
    <name>qvUIMainMenu</name>
    <message>
        <source>Welcome to Quenvar!</source>
        <translation>Bem-vindo ao Quenvar!</translation>
    </message>
    <message>
        <source>CREATE ACCOUNT</source>
        <translation>CRIAR CONTA</translation>
    </message>
    <message>
        <source>SIGN IN</source>
        <translation>ENTRAR</translation>
    </message>
    <message>
        <source>Sign in to Quenvar</source>
        <translation>Entre no Quenvar</translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation>Esqueceu a senha?</translation>
    </message>
    <message>
        <source>Bank-grade encryption</source>
        <translation>Criptografia de nível bancário</translation>
    </message>
    <message>
        <source>Region switching</source>
        <translation>Troca de região</translation>
    </message>
    <message>
        <source>Unlimited data</source>
        <translation>Dados ilimitados</translation>
    </message>
    <message>
        <source>No internet connection</source>
        <translation>Sem conexão com a internet</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Conectando...</translation>
    </message>
    <message>
        <source>CLOSE</source>
        <translation>FECHAR</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Carregando...</translation>
    </message>
</context>
</TS>
