Courier Application

Handle           : 
Real Name        : 
Voice Phone #    : 
City/State       : 
Affiliations     : 
Past Affiliations: 
Modem Speed      : 
Modem Protocols  : 
Which Kelvast sites are you local to?: 
     <continued>                     : 
User references: 
Will you pay your own bills?: 
Comments 
Line 1: 
Line 2: 
