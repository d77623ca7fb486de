# Writes the seed corpus of decode_fuzz into DIR (run at build time). Seeds hold no zero bytes;
# the harness supplies the zeros that follow the data.
string(ASCII 85 139 236 131 236 16 139 69 8 199 69 252 1 2 3 4 232 16 1 1 1 195 prologue)
string(ASCII 221 93 248 217 232 217 201 222 193 223 224 219 45 1 48 64 1 x87)
string(ASCII 240 102 103 46 15 193 10 243 165 242 174 102 102 184 120 86 52 18 prefixes)
string(ASCII 15 132 1 1 1 1 15 186 224 5 15 183 193 15 1 56 255 21 16 32 64 1 twobyte)
string(ASCII 139 4 141 1 48 64 1 141 12 141 1 1 1 1 103 139 70 128 212 5 1 1 1 1 modrm)
# 64-bit code: REX forms, RIP-relative operands, mov r64,imm64, endbr64, syscall.
string(ASCII 72 139 5 16 32 48 64 73 187 136 119 102 85 68 51 34 17 65 255 211 243 15 30 250 15 5 76 141 68 36 8 rex)
# SSE with mandatory prefixes, 0F 38 and 0F 3A maps.
string(ASCII 102 15 111 5 16 32 48 64 242 15 88 193 243 15 16 68 36 8 102 15 56 4 193 102 15 58 15 193 8 sse)
# VEX: vmovdqu ymm, vpbroadcastd, vfmadd231ps, andn, vzeroupper.
string(ASCII 197 253 111 1 196 226 125 88 5 16 32 48 64 196 226 117 184 194 196 226 112 242 193 197 248 119 vex)
# EVEX: vaddps zmm, masked and zeroing with broadcast, embedded rounding, compressed disp8.
string(ASCII 98 241 124 72 88 193 98 242 125 223 24 72 1 98 241 124 24 88 193 98 241 124 72 88 65 1 evex)
file(MAKE_DIRECTORY "${DIR}")
foreach(seed prologue x87 prefixes twobyte modrm rex sse vex evex)
  file(WRITE "${DIR}/seed_${seed}" "${${seed}}")
endforeach()
