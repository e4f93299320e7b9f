#!/bin/sh
# Runs the program between WebKitWebDriver and it and writes down how it ended:
# only its parent sees a program's exit status, and that parent is the driver.
"$ORIEL_E2E_PROGRAM" "$@"
echo $? > "$ORIEL_E2E_EXIT_STATUS"
