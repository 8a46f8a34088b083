Distribution Site Application

Name of BBS        : The Attic
SysOp Handle       : Nightowl
SysOp Real Name    : Jo Smith
SysOp Voice Phone #: 555-0100
BBS Phone #        : 555-0199
BBS City/State     : Springfield/IL
BBS Software       : Home Grown 2.1
BBS's Nets         : FidoNet
BBS's Affiliations : None
BBS Modem Speed    : 28800
BBS Modem Protocols: V.34
BBS Hard Drive Size: 2GB
How long has the BBS been up?                : 3 years
How often does the BBS receive NEW software? : Daily
Is the board local to any other Kelvast site?: No
Number of users    : 250
Percentage LD users: 10%
Comments 
Line 1: Open all night.
Line 2: Bye.
