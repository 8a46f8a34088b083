Courier Application

Handle           : Nightowl
Real Name        : Jo Smith
Voice Phone #    : 555-0100
City/State       : Springfield/IL
Affiliations     : None
Past Affiliations: Old Crew
Modem Speed      : 14400
Modem Protocols  : Zmodem
Which Kelvast sites are you local to?: The Attic
     <continued>                     : Moon Base
User references: Sysop of The Attic
Will you pay your own bills?: Yes
Comments 
Line 1: Night owl.
Line 2: Thanks!
