// Texts of EVEX instructions: masks, zeroing, broadcast, rounding and SAE, the compressed
// displacement, vector indexes, FP16, and the rules that make an encoding undefined, in 64-bit
// and 32-bit code.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "tests/decoder/decode_helpers.h"

namespace x86dasm {
namespace {


TEST(EvexTextTest, Cases) {
  const test::FullCase cases[] = {
      // Masks, zeroing, broadcast; the compressed displacement scales by the operand or element.
      {64, "62 F1 6C C9 58 CB", "vaddps\tzmm1{k1}{z},zmm2,zmm3", 6},
      {64, "62 F1 7C DD 58 40 0F", "vaddps\tzmm0{k5}{z},zmm0,dword ptr [rax+0000003C]{1to16}", 7},
      {64, "62 F1 7C 48 28 40 01", "vmovaps\tzmm0,zmmword ptr [rax+00000040]", 7},
      {64, "62 F1 7C 48 28 40 FF", "vmovaps\tzmm0,zmmword ptr [rax-00000040]", 7},
      {64, "62 F1 7C 4F 29 00", "vmovaps\tzmmword ptr [rax]{k7},zmm0", 6},
      {64, "62 F1 7F 4F 6F 00", "vmovdqu8\tzmm0{k7},zmmword ptr [rax]", 6},
      {64, "62 F1 7E 08 58 40 01", "vaddss\txmm0,xmm0,dword ptr [rax+00000004]", 7},
      {64, "62 F1 7C 4F 5A 40 01", "vcvtps2pd\tzmm0{k7},ymmword ptr [rax+00000020]", 7},
      {64, "62 F1 7C 5F 5A 40 01", "vcvtps2pd\tzmm0{k7},dword ptr [rax+00000004]{1to8}", 7},
      {64, "62 F1 FD 58 5A 40 01", "vcvtpd2ps\tymm0,qword ptr [rax+00000008]{1to8}", 7},
      {64, "62 F2 7D 49 8B 40 01", "vpcompressd\tzmmword ptr [rax+00000004]{k1},zmm0", 7},
      {64, "62 F2 7D 48 89 40 01", "vpexpandd\tzmm0,zmmword ptr [rax+00000004]", 7},
      {64, "62 F2 7E 48 32 48 01", "vpmovqb\tqword ptr [rax+00000008],zmm1", 7},
      {64, "62 F2 7D 48 32 40 01", "vpmovzxbq\tzmm0,qword ptr [rax+00000008]", 7},
      {64, "62 F1 FF 08 12 40 01", "vmovddup\txmm0,qword ptr [rax+00000008]", 7},
      {64, "62 F1 FF 48 12 40 01", "vmovddup\tzmm0,zmmword ptr [rax+00000040]", 7},
      {64, "62 F1 75 48 F1 40 01", "vpsllw\tzmm0,zmm1,xmmword ptr [rax+00000010]", 7},
      {64, "62 F3 7D 48 19 40 0F 00", "vextractf32x4\txmmword ptr [rax+000000F0],zmm0,00", 8},
      {64, "62 F1 75 4D 72 70 0F 01", "vpslld\tzmm1{k5},zmmword ptr [rax+000003C0],01", 8},
      // Embedded rounding and SAE: the register form's length is 512 bits.
      {64, "62 F1 7C 59 58 C0", "vaddps\tzmm0{k1},zmm0,zmm0,{ru-sae}", 6},
      {64, "62 91 7C 79 58 C0", "vaddps\tzmm0{k1},zmm0,zmm24,{rz-sae}", 6},
      {64, "62 F1 74 18 5F C2", "vmaxps\tzmm0,zmm1,zmm2,{sae}", 6},
      {64, "62 F1 7C 18 C2 C1 00", "vcmpps\tk0,zmm0,zmm1,00,{sae}", 7},
      {64, "62 41 7E 1F E6 D1", "vcvtdq2pd\tzmm26{k7},ymm9", 6},
      // Opmask destinations and sources, general registers.
      {64, "62 F1 7D 4A 76 C9", "vpcmpeqd\tk1{k2},zmm0,zmm1", 6},
      {64, "62 F3 6D 48 1F CB 04", "vpcmpd\tk1,zmm2,zmm3,04", 7},
      {64, "62 F2 7E 48 38 C1", "vpmovm2d\tzmm0,k1", 6},
      {64, "62 F1 FD 08 7E C0", "vmovq\trax,xmm0", 6},
      {64, "62 F2 FD 48 7C C1", "vpbroadcastq\tzmm0,rcx", 6},
      // Vector indexes: the mask is required, V' extends the index.
      {64, "62 F2 7D 49 90 44 08 01", "vpgatherdd\tzmm0{k1},dword ptr [rax+zmm1+00000004]", 8},
      {64, "62 F2 FD 49 90 04 88", "vpgatherdq\tzmm0{k1},qword ptr [rax+4*ymm1]", 7},
      {64, "62 E2 7D 41 A0 4C 08 02", "vpscatterdd\tdword ptr [rax+zmm17+00000008]{k1},zmm17", 8},
      // Extension families.
      {64, "62 F3 6D 48 25 CB FF", "vpternlogd\tzmm1,zmm2,zmm3,FF", 7},
      {64, "62 F2 7D 48 5A 00", "vbroadcasti32x4\tzmm0,xmmword ptr [rax]", 6},
      {64, "62 F2 7D 48 C4 C1", "vpconflictd\tzmm0,zmm1", 6},
      {64, "62 F2 75 48 75 C2", "vpermi2b\tzmm0,zmm1,zmm2", 6},
      {64, "62 F2 75 48 50 02", "vpdpbusd\tzmm0,zmm1,zmmword ptr [rdx]", 6},
      {64, "62 F2 7D 48 55 40 FF", "vpopcntd\tzmm0,zmmword ptr [rax-00000040]", 7},
      {64, "62 F2 7D 48 54 C1", "vpopcntb\tzmm0,zmm1", 6},
      {64, "62 F2 75 4A 8F CA", "vpshufbitqmb\tk1{k2},zmm1,zmm2", 6},
      {64, "62 F2 76 48 52 C2", "vdpbf16ps\tzmm0,zmm1,zmm2", 6},
      {64, "62 F2 77 48 68 C2", "vp2intersectd\tk0,zmm1,zmm2", 6},
      {64, "62 F3 75 48 44 02 C2", "vpclmulqdq\tzmm0,zmm1,zmmword ptr [rdx],C2", 7},
      {64, "62 F3 F5 48 CE C2 01", "vgf2p8affineqb\tzmm0,zmm1,zmm2,01", 7},
      {64, "62 F2 F5 48 B4 C2", "vpmadd52luq\tzmm0,zmm1,zmm2", 6},
      {64, "62 F3 75 48 71 C2 03", "vpshldd\tzmm0,zmm1,zmm2,03", 7},
      // FP16 (maps 5 and 6).
      {64, "62 F5 7C 58 58 40 0F", "vaddph\tzmm0,zmm0,word ptr [rax+0000001E]{1to32}", 7},
      {64, "62 F5 76 08 58 40 0F", "vaddsh\txmm0,xmm1,word ptr [rax+0000001E]", 7},
      {64, "62 F6 75 48 98 C2", "vfmadd132ph\tzmm0,zmm1,zmm2", 6},
      {64, "62 F5 7D 08 6E C0", "vmovw\txmm0,eax", 6},
      {64, "62 F5 FE 18 2A C0", "vcvtsi2sh\txmm0,xmm0,rax,{rn-sae}", 6},
      // Undefined: gathers without a mask or onto their index, zeroing without a mask or into
      // memory, EVEX.b of forms without broadcast or rounding, R' on an opmask, a mask on
      // VAES, complex multiplies onto a source.
      {64, "62 F2 7D 48 90 04 08 01", "db\t62", 1},
      {64, "62 F2 7D 49 90 04 00 01", "db\t62", 1},
      {64, "62 F1 7C C8 58 C0", "db\t62", 1},
      {64, "62 F1 7C CF 29 00", "db\t62", 1},
      {64, "62 F1 7D 58 FE C0", "db\t62", 1},
      {64, "62 F1 7D 58 FC 00", "db\t62", 1},
      {64, "62 E1 7D 4A 76 C9", "db\t62", 1},
      {64, "62 F2 75 4C DC C2", "db\t62", 1},
      {64, "62 F6 7E 48 56 C0", "db\t62", 1},
      // 32-bit code: R' ignored, V' and an unused vvvv not; W1 forms of 64-bit registers are
      // the dword forms; 16-bit addresses scale too.
      {32, "62 F1 74 49 58 C2", "vaddps\tzmm0{k1},zmm1,zmm2", 6},
      {32, "62 E1 7C 48 58 C0", "vaddps\tzmm0,zmm0,zmm0", 6},
      {32, "62 F1 3C 48 58 C0", "vaddps\tzmm0,zmm0,zmm0", 6},
      {32, "62 F1 7C 40 58 C0", "db\t62", 1},
      {32, "62 F1 3D 48 6F C0", "db\t62", 1},
      {32, "62 F3 FD 08 16 C0 01", "vpextrd\teax,xmm0,01", 7},
      {32, "62 F1 FD 08 6E C0", "vmovd\txmm0,eax", 6},
      {32, "62 F2 FD 48 7C C1", "vpbroadcastd\tzmm0,ecx", 6},
      {32, "62 F1 FF 18 2A C1", "db\t62", 1},
      {32, "62 F5 FE 08 2A C0", "db\t62", 1},
      {32, "62 F2 7D 49 90 04 08", "vpgatherdd\tzmm0{k1},dword ptr [eax+zmm1]", 7},
      {32, "67 62 F1 7C 48 58 40 01", "vaddps\tzmm0,zmm0,zmmword ptr [bx+si+0040]", 8},
  };
  test::ExpectFullCases(cases);
}

}  // namespace
}  // namespace x86dasm
