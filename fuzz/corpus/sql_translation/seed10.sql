  /* lead */ -- line
select TABELA from K