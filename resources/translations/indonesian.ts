<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="id_ID" sourcelanguage="en">
<context>
    <name>qvUIMainMenu</name>
    <message>
        <source>Welcome to Quenvar!</source>
        <translation>Selamat datang di Quenvar!</translation>
    </message>
    <message>
        <source>CREATE ACCOUNT</source>
        <translation>BUAT AKUN</translation>
    </message>
    <message>
        <source>SIGN IN</source>
        <translation>MASUK</translation>
    </message>
    <message>
        <source>Sign in to Quenvar</source>
        <translation>Masuk ke Quenvar</translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation>Lupa kata sandi?</translation>
    </message>
    <message>
        <source>Bank-grade encryption</source>
        <translation>Enkripsi setara bank</translation>
    </message>
    <message>
        <source>Region switching</source>
        <translation>Ganti wilayah</translation>
    </message>
    <message>
        <source>Unlimited data</source>
        <translation>Data tanpa batas</translation>
    </message>
    <message>
        <source>No internet connection</source>
        <translation>Tidak ada koneksi internet</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Menghubungkan...</translation>
    </message>
    <message>
        <source>CLOSE</source>
        <translation>TUTUP</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Memuat...</translation>
    </message>
</context>
</TS>
