<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES" sourcelanguage="en">
<context>
    <name>qvUIMainMenu</name>
    <message>
        <source>Welcome to Quenvar!</source>
        <translation>¡Bienvenido a Quenvar!</translation>
    </message>
    <message>
        <source>CREATE ACCOUNT</source>
        <translation>CREAR CUENTA</translation>
    </message>
    <message>
        <source>SIGN IN</source>
        <translation>INICIAR SESIÓN</translation>
    </message>
    <message>
        <source>Sign in to Quenvar</source>
        <translation>Inicia sesión en Quenvar</translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation>¿Olvidaste tu contraseña?</translation>
    </message>
    <message>
        <source>Bank-grade encryption</source>
        <translation>Cifrado de nivel bancario</translation>
    </message>
    <message>
        <source>Region switching</source>
        <translation>Cambio de región</translation>
    </message>
    <message>
        <source>Unlimited data</source>
        <translation>Datos ilimitados</translation>
    </message>
    <message>
        <source>No internet connection</source>
        <translation>Sin conexión a internet</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Conectando...</translation>
    </message>
    <message>
        <source>CLOSE</source>
        <translation>CERRAR</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Cargando...</translation>
    </message>
</context>
</TS>
