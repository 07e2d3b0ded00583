<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>qvUIMainMenu</name>
    <message>
        <source>Welcome to Quenvar!</source>
        <translation>Добро пожаловать в Quenvar!</translation>
    </message>
    <message>
        <source>CREATE ACCOUNT</source>
        <translation>СОЗДАТЬ АККАУНТ</translation>
    </message>
    <message>
        <source>SIGN IN</source>
        <translation>ВОЙТИ</translation>
    </message>
    <message>
        <source>Sign in to Quenvar</source>
        <translation>Вход в Quenvar</translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation>Забыли пароль?</translation>
    </message>
    <message>
        <source>Bank-grade encryption</source>
        <translation>Шифрование банковского уровня</translation>
    </message>
    <message>
        <source>Region switching</source>
        <translation>Смена региона</translation>
    </message>
    <message>
        <source>Unlimited data</source>
        <translation>Безлимитный трафик</translation>
    </message>
    <message>
        <source>No internet connection</source>
        <translation>Нет подключения к интернету</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Подключение...</translation>
    </message>
    <message>
        <source>CLOSE</source>
        <translation>ЗАКРЫТЬ</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Загрузка...</translation>
    </message>
</context>
</TS>
