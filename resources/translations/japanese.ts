<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en">
<context>
    <name>qvUIMainMenu</name>
    <message>
        <source>Welcome to Quenvar!</source>
        <translation>Quenvarへようこそ！</translation>
    </message>
    <message>
        <source>CREATE ACCOUNT</source>
        <translation>アカウント作成</translation>
    </message>
    <message>
        <source>SIGN IN</source>
        <translation>サインイン</translation>
    </message>
    <message>
        <source>Sign in to Quenvar</source>
        <translation>Quenvarにサインイン</translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation>パスワードをお忘れですか？</translation>
    </message>
    <message>
        <source>Bank-grade encryption</source>
        <translation>銀行レベルの暗号化</translation>
    </message>
    <message>
        <source>Region switching</source>
        <translation>地域の切り替え</translation>
    </message>
    <message>
        <source>Unlimited data</source>
        <translation>無制限のデータ</translation>
    </message>
    <message>
        <source>No internet connection</source>
        <translation>インターネットに接続されていません</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>接続中...</translation>
    </message>
    <message>
        <source>CLOSE</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>読み込み中...</translation>
    </message>
</context>
</TS>
