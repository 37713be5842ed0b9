/* The bare catalogue loop as a program of its own, in C: SQLTables, the
 * listing kept, then one SQLPrimaryKeys per table reading the key's columns,
 * writing nothing. rebuild_bench execs it as it execs quibel-keydb, so that
 * the two peaks of resident memory compare: what the source's driver and the
 * libraries every ODBC client loads take, beside what the program adds.
 *
 *   bare_catalogue_loop CONNECT_STRING [QUALIFIER]
 *
 * Prints the key rows read; exits 1 when a call fails. */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct table {
    char* qualifier;
    char* owner;
    char* name;
};

static char* text(SQLHSTMT stmt, SQLUSMALLINT column) {
    char buffer[2048] = "";
    SQLLEN length = 0;
    SQLGetData(stmt, column, SQL_C_CHAR, buffer, sizeof buffer, &length);
    return strdup(length > 0 ? buffer : "");
}

static SQLCHAR* argument(char* s) { return *s ? (SQLCHAR*)s : NULL; }

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    char* qualifier = argc > 2 ? argv[2] : "";
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, NULL, (SQLCHAR*)argv[1], SQL_NTS, NULL, 0, NULL,
                                        SQL_DRIVER_NOPROMPT)))
        return 1;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (!SQL_SUCCEEDED(SQLTables(stmt, argument(qualifier), *qualifier ? SQL_NTS : 0, NULL, 0,
                                 NULL, 0, (SQLCHAR*)"TABLE", SQL_NTS)))
        return 1;
    struct table* tables = NULL;
    size_t count = 0, capacity = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        if (count == capacity) {
            capacity = capacity ? 2 * capacity : 64;
            tables = realloc(tables, capacity * sizeof *tables);
            if (!tables)
                return 1;
        }
        tables[count].qualifier = text(stmt, 1);
        tables[count].owner = text(stmt, 2);
        tables[count].name = text(stmt, 3);
        ++count;
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    long rows = 0;
    for (size_t i = 0; i < count; ++i) {
        struct table* t = &tables[i];
        if (!SQL_SUCCEEDED(SQLPrimaryKeys(stmt, argument(t->qualifier), *t->qualifier ? SQL_NTS : 0,
                                          argument(t->owner), *t->owner ? SQL_NTS : 0,
                                          (SQLCHAR*)t->name, SQL_NTS)))
            return 1;
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            free(text(stmt, 4));
            SQLSMALLINT seq = 0;
            SQLLEN length = 0;
            SQLGetData(stmt, 5, SQL_C_SSHORT, &seq, 0, &length);
            ++rows;
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    printf("%ld\n", rows);
    for (size_t i = 0; i < count; ++i) {
        free(tables[i].qualifier);
        free(tables[i].owner);
        free(tables[i].name);
    }
    free(tables);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
