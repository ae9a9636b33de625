; Mark III variant of the Master System probe.
        .equ    MARK3, 1
        .include "z80/sms_probe.s"
