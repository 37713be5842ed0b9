#!/usr/bin/python3
# The yardstick a user would write instead of a rebuild: every primary key in
# one dictionary query through pyodbc, written into a SQLite table in one
# transaction. Prints the number of key rows written.
#   pyodbc_keys.py postgres|mariadb CONNECT_STRING SQLITE_FILE [DATABASE]
import sqlite3
import sys

import pyodbc

POSTGRES = """SELECT c.relname::text, a.attname::text, pg_catalog.array_position(k.conkey, a.attnum)::int4
 FROM pg_catalog.pg_constraint k
 JOIN pg_catalog.pg_class c ON c.oid = k.conrelid
 JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
 JOIN pg_catalog.pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = ANY (k.conkey)
 WHERE k.contype = 'p' AND n.nspname = 'public'"""
MARIADB = """SELECT TABLE_NAME, COLUMN_NAME, SEQ_IN_INDEX FROM information_schema.STATISTICS
 WHERE INDEX_NAME = 'PRIMARY' AND TABLE_SCHEMA = ?"""

engine, connect, target = sys.argv[1:4]
source = pyodbc.connect(connect, autocommit=True)
# The texts as the ANSI drivers give them: UTF-8 bytes.
source.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
source.setdecoding(pyodbc.SQL_WCHAR, encoding="utf-8")
source.setencoding(encoding="utf-8")
cursor = source.cursor()
if engine == "postgres":
    cursor.execute(POSTGRES)
else:
    cursor.execute(MARIADB, sys.argv[4])
rows = cursor.fetchall()
keys = sqlite3.connect(target)
with keys:
    keys.execute("DROP TABLE IF EXISTS VENDASPK")
    keys.execute("CREATE TABLE VENDASPK (TABELA TEXT, CAMPO TEXT, ORDEM INTEGER)")
    keys.executemany("INSERT INTO VENDASPK VALUES (?, ?, ?)", rows)
keys.close()
print(len(rows))
