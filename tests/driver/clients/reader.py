# The calls a Python program of the family makes through pyodbc, printed as
# one report that every client's reader prints alike.
import sys

import pyodbc

connection = pyodbc.connect(sys.argv[1])
cursor = connection.cursor()
print("tables:", ", ".join(t.table_name for t in cursor.tables(tableType="TABLE").fetchall()))
print("columns:", ", ".join(c.column_name for c in cursor.columns(table="VENDASPK").fetchall()))
cursor.execute("SELECT TABELA, CAMPO, ORDEM FROM VENDASPK ORDER BY TABELA, ORDEM")
print("described:", ", ".join(f"{d[0]} {d[3]}" for d in cursor.description))
print("row count:", cursor.rowcount)
print("rows:", ", ".join("|".join(str(v) for v in row) for row in cursor.fetchall()))
for parameters in (("Negócios", 2), ("CLIENTES", 1)):
    cursor.execute("SELECT CAMPO FROM VENDASPK WHERE TABELA = ? AND ORDEM = ?", *parameters)
    print("keyed:", ", ".join(row[0] for row in cursor.fetchall()))
connection.close()
