Coder/Programmer Application

Handle           : Nightowl
Real Name        : Jo Smith
Voice Phone #    : 555-0100
City/State       : Springfield/IL
Affiliations     : None
Past Affiliations: Old Crew
Are You A SysOp?            : No
   Name of BBS              : 
   BBS Phone #              : 
   Nets/Groups Affiliated w/: 
   Modem Speed              : 2400
   Hard Drive Size          : 80MB
What kind of programs do you make?   : Loaders
Can you code VGA/Intro loaders?      : Yes
What languages can you program in?   : Asm, C, Forth
Years programming                    : 6
Which Kelvast sites are you local to?: Moon Base
     <continued>                     : 
Comments 
Line 1: Fast code.
Line 2: 
