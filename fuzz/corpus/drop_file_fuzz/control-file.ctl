.\
Quorlin Example BBS
QUORLIN.ANS
QUORLIN.BUL
11
Come back soon!
15
1


