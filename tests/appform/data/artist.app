Artist Application

Handle           : Nightowl
Real Name        : Jo Smith
Voice Phone #    : 555-0100
City/State       : Springfield/IL
Affiliations     : None
Past Affiliations: Old Crew
Are You A SysOp?            : Yes
   Name of BBS              : The Attic
   BBS Phone #              : 555-0199
   Nets/Groups Affiliated w/: FidoNet
   Modem Speed              : 14400
   Hard Drive Size          : 540MB
How many pieces of art can you make per month?: 4
What kind of art do you make? (Ansi/VGA/Rip/etc.): Ansi
Which Kelvast sites are you local to?: The Attic
     <continued>                     : Moon Base
User references: Sysop of The Attic
Comments 
Line 1: Likes pixels.
Line 2: Thanks!
