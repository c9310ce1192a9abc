; hello.asm - print a greeting on the ZX Spectrum screen
        ORG     32768

CHAN_OPEN EQU   5633            ; ROM: open a channel
PRINT_ST  EQU   8252            ; ROM: print a string (DE = start, BC = length)

START   LD      A,2             ; channel 2 is the upper screen
        CALL    CHAN_OPEN
        LD      DE,MESSAGE
        LD      BC,MSG_END-MESSAGE
        CALL    PRINT_ST
        RET

MESSAGE DEFM    "Hello ; from GENS source!"
        DEFB    13
MSG_END EQU     $
        END     START
