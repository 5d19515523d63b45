#!/usr/bin/python3
# Reads lines "<number>\t<region>" (the region may be empty) and writes, per line, libphonenumber's
# reading of the number: "<country code>\t<E.164 form>\t<1 valid, 0 not>", or "error" when it does
# not read a telephone number at all.
import sys

import phonenumbers

for line in sys.stdin:
    number, _, region = line.rstrip("\n").partition("\t")
    try:
        parsed = phonenumbers.parse(number, region or None)
    except phonenumbers.NumberParseException:
        print("error", flush=True)
        continue
    e164 = phonenumbers.format_number(parsed, phonenumbers.PhoneNumberFormat.E164)
    print(f"{parsed.country_code}\t{e164}\t{1 if phonenumbers.is_valid_number(parsed) else 0}", flush=True)
