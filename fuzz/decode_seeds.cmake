# Writes the seed corpus of decode_fuzz into DIR (run at build time). Seeds hold no zero bytes;
# the harness supplies the zeros that follow the data.
string(ASCII 85 139 236 131 236 16 139 69 8 199 69 252 1 2 3 4 232 16 1 1 1 195 prologue)
string(ASCII 221 93 248 217 232 217 201 222 193 223 224 219 45 1 48 64 1 x87)
string(ASCII 240 102 103 46 15 193 10 243 165 242 174 102 102 184 120 86 52 18 prefixes)
string(ASCII 15 132 1 1 1 1 15 186 224 5 15 183 193 15 1 56 255 21 16 32 64 1 twobyte)
string(ASCII 139 4 141 1 48 64 1 141 12 141 1 1 1 1 103 139 70 128 212 5 1 1 1 1 modrm)
file(MAKE_DIRECTORY "${DIR}")
foreach(seed prologue x87 prefixes twobyte modrm)
  file(WRITE "${DIR}/seed_${seed}" "${${seed}}")
endforeach()
