#!/bin/sh
# Makes the tests' certificates once per build tree, into the folder given:
#   ca, rogue-ca: certificate authorities ("ca" is the one tests trust)
#   server:   C=US, O="Velmo, Test", CN=localhost; DNS localhost, alt.localhost, IP 127.0.0.1; by ca
#   expired:  CN=localhost, valid 2020..2021, by ca
#   other:    CN=other.test, DNS other.test, by ca
#   foreign:  CN=localhost, DNS localhost, by rogue-ca
#   self:     CN=localhost, DNS localhost, self-signed
# Each as <name>.pem with its key in <name>.key. Made in a scratch folder and moved into place, so
# that a broken run leaves nothing half made.
set -eu
out=$1
work=$(mktemp -d "${out}.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
key="-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"

cat >ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
dir = .
database = index.txt
new_certs_dir = .
serial = serial.txt
default_md = sha256
policy = any
unique_subject = no
[any]
countryName = optional
organizationName = optional
commonName = optional
CNF
: >index.txt
echo 1000 >serial.txt

make_ca() { # name, common name
  openssl req -x509 $key -keyout "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$2" \
    -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign' 2>>make.log
}
make_leaf() { # name, subject, subjectAltName, signer, validity...
  name=$1 subject=$2 san=$3 signer=$4
  shift 4
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "$san" >"$name.ext"
  openssl req $key -keyout "$name.key" -out "$name.csr" -subj "$subject" 2>>make.log
  openssl ca -batch -config ca.cnf -cert "$signer.pem" -keyfile "$signer.key" -in "$name.csr" -out "$name.pem" \
    -notext -preserveDN -extfile "$name.ext" "$@" 2>>make.log
}

make_ca ca "Velmo Test CA"
make_ca rogue-ca "Velmo Rogue CA"
make_leaf server "/C=US/O=Velmo, Test/CN=localhost" "DNS:localhost,DNS:alt.localhost,IP:127.0.0.1" ca -days 3650
make_leaf expired "/CN=localhost" "DNS:localhost" ca -startdate 20200101000000Z -enddate 20210101000000Z
make_leaf other "/CN=other.test" "DNS:other.test" ca -days 3650
make_leaf foreign "/CN=localhost" "DNS:localhost" rogue-ca -days 3650
openssl req -x509 $key -keyout self.key -out self.pem -days 3650 -subj '/CN=localhost' \
  -addext 'subjectAltName=DNS:localhost' 2>>make.log
chmod 644 ./*.key ./*.pem

rm -rf "$out"
mkdir -p "$(dirname "$out")"
mv "$work" "$out"
trap - EXIT
