// Single-step vectors for the main 68000.
//
// Each vector gives the registers and memory before and after one
// instruction on the real chip. The core starts the instruction at pc - 4
// (it has no prefetch queue) and must reproduce the final state: every
// register, SR, all memory listed, no other write, and the cycle count.
// Where the processor's design deliberately differs from the chip, the
// harness checks the design's own result instead. These are the only
// differences allowed, each with its reason:
//
//  1. Address errors. D0-D7, A0-A7, USP, SR with its flags, the vector
//     taken, all memory and the 14-byte frame are compared, and the cost
//     must be exactly 50 cycles (the fault replaces the instruction's own
//     cost). Only these differ:
//     a. the stacked PC: the design stacks the address after the words the
//        instruction fetched, the chip one that follows its prefetch; it
//        must lie 2 to 10 bytes past the instruction's start;
//     b. bits 5-15 of the status word, which the chip fills from its
//        instruction register and the design leaves 0;
//     c. the R/W bit of CLR and MOVE from SR: the chip reads before it
//        writes, the design only writes;
//     d. the (An)+ or -(An) step of the operands: the design makes it before
//        the access, the chip undoes it at the fault; a long -(An) read the
//        chip starts at the low word, so its access address is 2 higher;
//     e. MOVE.L with a faulting destination write: the design stores the
//        flags before the write, the chip after it;
//     f. the instruction word of some MOVE faults: the chip stacks a word it
//        has prefetched from the instruction, the design the opcode;
//     g. a frame push at an odd stack pointer faults again: the design
//        halts at once (nothing written, the time slice ended, pc past the
//        opcode), the chip had an even stack pointer for its frame;
//     h. UNLK in user mode has set A7 = An + 4 before its read faults.
//  2. Program-space reads are never checked: a branch, jump or return to an
//     odd address and an odd PC-relative operand are no address errors,
//     while the chip takes vector 3 for them. Those vectors are run and
//     compared with the chip's state at its fault, its frame undone: data
//     and address registers, USP, the supervisor stack, SR and memory; a
//     branch must arrive at the faulting address. DBcc has decremented its
//     counter and JSR pushed its return address, which the chip had not
//     done yet. An odd PC-relative operand's value is open, so what depends
//     on it is not compared: the instruction is run again with other bytes
//     there and what changes is left out, with the flags it computes; a
//     CHK or division that traps whatever the operand has its trap frame
//     checked instead. Where the destination write is odd too, the design
//     faults there (item 1 with the flags and the frame's access fields
//     open). The cycles of such vectors are the chip's fault timing and
//     are not compared.
//  3. Undefined flags get fixed values, masked only where the chip leaves
//     them undefined: N and V of ABCD, SBCD and NBCD; N and Z of a division
//     overflow; N, Z and V of a division by zero (also in its stacked SR);
//     N of a CHK that does not trap.
//  4. The design's own costs, compared exactly: TRAP 38; TRAPV 38 when it
//     traps; a trapping CHK its table cost plus 40; line 1010
//     and 1111 4; STOP in supervisor mode ends the time slice exactly at
//     its target (in user mode the privilege violation's 34); TAS on memory
//     the read-modify-write time, on a register 4; ADDQ.W #q,An 4; ANDI.L
//     #,Dn 14; BCHG/BCLR/BSET on a register the published maximum (8 or 10,
//     12 or 14 with an immediate).
//  5. TAS on memory does not write the byte back.
//  6. LINK A7 pushes the already lowered A7; STOP leaves pc just after its
//     immediate word.
//  7. No trace exception is ever taken: T is only kept in SR.
#include "vectors.h"
#include "m68k/m68k.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

u8 *flat;                 // 16 MB, host-order words
std::vector<u32> written; // word addresses written during a step

// clang-format off
u32 rd8(u32 a) { return flat[(a & 0xFFFFFF) ^ 1]; }
u32 rd16(u32 a) { u16 v; memcpy(&v, flat + (a & 0xFFFFFE), 2); return v; }
void wr8(u32 a, u32 d) { flat[(a & 0xFFFFFF) ^ 1] = (u8)d; written.push_back(a & 0xFFFFFE); }
void wr16(u32 a, u32 d) { u16 v = (u16)d; memcpy(flat + (a & 0xFFFFFE), &v, 2); written.push_back(a & 0xFFFFFE); }
void set_word(u32 a, u32 v) { u16 w = (u16)v; memcpy(flat + (a & 0xFFFFFE), &w, 2); }
// clang-format on

void map_flat() {
  if (!flat) flat = (u8 *)calloc(1, 1 << 24);
  for (int i = 0; i < 256; i++) {
    m68k_map_slot &s = m68k.bank_map[i];
    s.mem_base = flat + (i << 16);
    s.read_byte = rd8;
    s.read_word = rd16;
    s.write_byte = wr8;
    s.write_word = wr16;
  }
}

struct vec {
  std::string name;
  u32 init[19], fin[19];
  std::vector<std::pair<u32, u32>> ram, finalram;
  int cycles;
};

bool parse_regs(std::istringstream &is, u32 *out) {
  for (int i = 0; i < 19; i++) {
    std::string t;
    if (!(is >> t)) return false;
    out[i] = (u32)strtoul(t.c_str(), nullptr, 16);
  }
  return true;
}
void parse_ram(std::istringstream &is, std::vector<std::pair<u32, u32>> &out) {
  std::string t;
  while (is >> t) {
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    out.push_back(
        {(u32)strtoul(t.substr(0, eq).c_str(), nullptr, 16), (u32)strtoul(t.substr(eq + 1).c_str(), nullptr, 16)});
  }
}

std::vector<vec> parse_stream(std::istream &f) {
  std::vector<vec> out;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream is(line);
    std::string key;
    is >> key;
    if (key == "test") {
      out.emplace_back();
      out.back().cycles = 0;
      std::getline(is, out.back().name);
    } else if (out.empty()) {
      continue;
    } else if (key == "init") {
      parse_regs(is, out.back().init);
    } else if (key == "final") {
      parse_regs(is, out.back().fin);
    } else if (key == "ram") {
      parse_ram(is, out.back().ram);
    } else if (key == "finalram") {
      parse_ram(is, out.back().finalram);
    } else if (key == "cycles") {
      is >> out.back().cycles;
    }
  }
  return out;
}

u32 word_of(const std::vector<std::pair<u32, u32>> &m, u32 a) {
  for (auto &r : m)
    if (r.first == (a & 0xFFFFFE)) return r.second;
  return 0;
}
u32 long_of(const std::vector<std::pair<u32, u32>> &m, u32 a) { return (word_of(m, a) << 16) | word_of(m, a + 2); }

// Cost of a CHK that does not trap, by effective-address mode (d, -, ai, pi,
// pd, di, ix, aw, al, pcdi, pcix, i).
int chk_cost(u32 op) {
  static const int by_mode[12] = {10, 0, 14, 14, 16, 18, 20, 18, 22, 18, 20, 14};
  u32 m = (op >> 3) & 7, r = op & 7;
  return by_mode[m < 7 ? m : 7 + std::min<u32>(r, 4)];
}
// TAS on memory: the read-modify-write time by mode (ai, pi, pd, di, ix, aw, al).
int tas_cost(u32 op) {
  static const int by_mode[8] = {4, 0, 18, 18, 20, 22, 24, 0};
  u32 m = (op >> 3) & 7, r = op & 7;
  if (m == 7) return r == 0 ? 22 : 26;
  return by_mode[m];
}

// What may differ for one non-faulting vector.
struct allowance {
  u32 sr_ignore;    // undefined flags, in SR and in a stacked SR
  int cycles;       // the design's own cost; -1: the vector's
  bool stop_slice;  // STOP ends the time slice at its target
  bool memory_free; // TAS writes nothing back; LINK A7
  bool stop;        // STOP leaves pc after its immediate
};

bool took(const vec &v, u32 vector) { return (v.fin[17] & 0x2000) && v.fin[18] - 4 == long_of(v.ram, vector * 4); }

allowance allowance_for(const std::string &file, const vec &v) {
  allowance a = {0, -1, false, false, false};
  u32 op = word_of(v.ram, v.init[18] - 4);
  bool s = v.init[17] & 0x2000;
  if (file == "ABCD" || file == "SBCD" || file == "NBCD") a.sr_ignore = 0x0A; // N, V
  if (file == "DIVU" || file == "DIVS") {
    if (took(v, 5))
      a.sr_ignore = 0x0E; // zero divisor: N, Z, V
    else if (v.fin[17] & 0x02)
      a.sr_ignore = 0x0C; // overflow: N, Z
  }
  if (file == "CHK") {
    bool trap = took(v, 6);
    if (!trap)
      a.sr_ignore = 0x08; // N kept
    else
      a.cycles = chk_cost(op) + 40;
  }
  if (file == "TRAP") a.cycles = 38;
  if (file == "TRAPV" && (v.init[17] & 0x02)) a.cycles = 38;
  if (file == "ILLEGAL_LINEA" || file == "ILLEGAL_LINEF") a.cycles = 4;
  if (file == "TAS") {
    a.cycles = tas_cost(op);
    a.memory_free = true;
  }
  if (file == "STOP") {
    a.stop = true;
    if (s)
      a.stop_slice = true;
    else
      a.cycles = 34;
  }
  if ((op & 0xF1F8) == 0x5048) a.cycles = 4;         // ADDQ.W #q,An
  if ((op & 0xFFF8) == 0x0280) a.cycles = 14;        // ANDI.L #,Dy
  if (op == 0x4E57) a.memory_free = true;            // LINK A7 pushes the lowered A7
  bool dyn = (op & 0xF138) == 0x0100 && (op & 0xC0); // BCHG/BCLR/BSET Dx,Dy
  bool imm = (op & 0xFF38) == 0x0800 && (op & 0xC0); // BCHG/BCLR/BSET #,Dy
  if (dyn || imm) a.cycles = ((op >> 6) & 3) == 2 ? 10 + 4 * imm : 8 + 4 * imm;
  return a;
}

struct outcome {
  bool ok, documented;
  std::string why;
};

enum { DOC_FRAME, DOC_FETCH, DOC_FLAGS, DOC_COST, DOC_TAS_LINK, DOC_COUNT };
const char *const doc_names[DOC_COUNT] = {"address-error frames (1)", "odd program-space reads (2)",
                                          "fixed undefined flags (3)", "the processor's own costs (4)",
                                          "TAS and LINK A7 memory (5, 6)"};
int doc_tally[DOC_COUNT];
bool diag = getenv("VANTREL_VECTOR_DIAG") != nullptr;

// One run of the core from the vector's initial state; memory is left as
// the run made it until clear().
struct run_result {
  u32 r[19]; // d0-a6, usp, ssp, sr, pc (the core's own pc)
  bool fault, halted, stopped;
  u64 cycles; // master cycles
  std::map<u32, u32> mem;
};

void clear(const vec &v) {
  for (auto &r : v.ram) set_word(r.first, 0);
  for (u32 a : written) set_word(a, 0);
  written.clear();
}

run_result run(const vec &v, const std::vector<std::pair<u32, u8>> &poke) {
  for (auto &r : v.ram) set_word(r.first, r.second);
  for (auto &p : poke) flat[p.first ^ 1] = p.second;
  written.clear();
  m68k.halt_bits = 0;
  m68k.pending_level = 0;
  m68k.fault_mode = 0;
  m68k.exception_active = 0;
  m68k.address_error_on = 1;
  m68k.speed_ratio = 0x100000;
  for (int i = 0; i < 15; i++) m68k.regs[i] = v.init[i];
  m68k_set_reg(M68K_REG_SR, v.init[17]);
  m68k_set_reg(M68K_REG_USP, v.init[15]);
  m68k_set_reg(M68K_REG_ISP, v.init[16]);
  m68k.pc = v.init[18] - 4;
  m68k.cycle_count = 0;
  m68k_run(1);
  run_result o;
  for (int i = 0; i < 15; i++) o.r[i] = m68k.regs[i];
  o.r[15] = m68k_get_reg(M68K_REG_USP);
  o.r[16] = m68k_get_reg(M68K_REG_ISP);
  o.r[17] = m68k_get_reg(M68K_REG_SR);
  o.r[18] = m68k.pc;
  o.fault = m68k.fault_mode != 0;
  o.halted = (m68k.halt_bits & HALT_LINE) != 0;
  o.stopped = (m68k.halt_bits & HALT_STOP) != 0;
  o.cycles = m68k.cycle_count;
  for (auto &r : v.finalram) o.mem[r.first] = rd16(r.first);
  for (u32 a : written) o.mem[a] = rd16(a);
  for (auto &p : poke) o.mem[p.first & ~1u] = rd16(p.first);
  return o;
}

const char *const reg_names[19] = {"d0", "d1", "d2", "d3", "d4", "d5",  "d6",  "d7", "a0", "a1",
                                   "a2", "a3", "a4", "a5", "a6", "usp", "ssp", "sr", "pc"};

bool is_branch_file(const std::string &f) {
  return f == "Bcc" || f == "BSR" || f == "DBcc" || f == "JMP" || f == "JSR" || f == "RTE" || f == "RTR" || f == "RTS";
}

bool listed_in(const std::vector<std::pair<u32, u32>> &m, u32 a) {
  return std::any_of(m.begin(), m.end(), [a](const std::pair<u32, u32> &r) { return r.first == a; });
}

// The address registers an instruction steps through (An)+ or -(An): bit n
// for An, from the source field and, for MOVE, ADDX/SUBX and CMPM, the
// destination field.
u32 stepped_regs(u32 op) {
  u32 m = 0;
  u32 sm = (op >> 3) & 7;
  if (sm == 3 || sm == 4) m |= 1u << (op & 7);
  u32 dm = (op >> 6) & 7, dr = (op >> 9) & 7;
  bool move = (op >> 14) == 0 && (op >> 12) != 0;
  if (move && (dm == 3 || dm == 4)) m |= 1u << dr;
  bool xm = (op & 0xB130) == 0x9100 && (op & 0x08) && ((op >> 6) & 3) != 3; // ADDX/SUBX -(Ay),-(Ax)
  bool cmpm = (op & 0xF138) == 0xB108 && ((op >> 6) & 3) != 3;
  if (xm || cmpm) m |= (1u << dr) | (1u << (op & 7));
  return m;
}

outcome run_one(const std::string &file, const vec &v) {
  outcome o = {true, false, ""};
  char buf[160];
  auto bad = [&](const char *what, u32 want, u32 have) {
    snprintf(buf, sizeof buf, " %s want %x got %x;", what, want, have);
    o.why += buf;
    o.ok = false;
  };
  auto bad_cycles = [&](const char *what, u64 want, u64 have) {
    snprintf(buf, sizeof buf, " %s want %llu got %llu;", what, (unsigned long long)want, (unsigned long long)have);
    o.why += buf;
    o.ok = false;
  };
  bool seen[DOC_COUNT] = {false};
  auto doc = [&](int why) {
    o.documented = true;
    if (!seen[why]) doc_tally[why]++;
    seen[why] = true;
  };
  auto mem_name = [&](u32 a) {
    if (a >= v.fin[16] && a < v.fin[16] + 14)
      snprintf(buf, sizeof buf, "ram[%x] (frame + %u)", a, a - v.fin[16]);
    else
      snprintf(buf, sizeof buf, "ram[%x]", a);
    return std::string(buf);
  };

  const u32 start = v.init[18] - 4;
  const u32 op = word_of(v.ram, start);
  const u32 frame = v.fin[16]; // the chip's frame, when it took an exception
  const u32 frame_status = word_of(v.finalram, frame);
  const bool chip_fault = (v.fin[17] & 0x2000) && v.fin[18] - 4 == long_of(v.ram, 12);
  const bool chip_program_fault = chip_fault && (frame_status & 3) == 2;
  const u32 access = long_of(v.finalram, frame + 2);
  const bool branch = is_branch_file(file);

  run_result g = run(v, {});
  std::vector<u32> wrote = written;
  clear(v);

  // An odd PC-relative operand has an open value: run again with other
  // bytes there; what changes depends on it and is not compared.
  std::map<int, bool> open_reg;
  u32 open_sr = 0;
  std::map<u32, bool> open_mem;
  if (chip_program_fault && !branch) {
    std::vector<run_result> alt;
    for (u8 x : {0xFF, 0x5A, 0x81}) {
      std::vector<std::pair<u32, u8>> poke;
      for (u32 a = access - 1; a < access + 68; a++) {
        if (a >= start && a < start + 10) continue;
        u32 w = word_of(v.ram, a);
        poke.push_back({a & 0xFFFFFF, (u8)(((a & 1) ? w : w >> 8) ^ x)});
      }
      alt.push_back(run(v, poke));
      std::vector<u32> w2 = written;
      clear(v);
      for (u32 a : w2) open_mem[a] |= false;
    }
    // compare on a run that took no trap of its own, when there is one
    auto trapped = [&](const run_result &r) { return r.r[18] < start || r.r[18] > start + 10; };
    if (trapped(g))
      for (auto &h : alt)
        if (!trapped(h)) {
          std::swap(g, h);
          break;
        }
    for (auto &h : alt) {
      for (int i = 0; i < 17; i++)
        if (h.r[i] != g.r[i]) open_reg[i] = true;
      open_sr |= (h.r[17] ^ g.r[17]) & 0x1F;
      for (auto &m : h.mem)
        if (!g.mem.count(m.first) || g.mem[m.first] != m.second) open_mem[m.first] = true;
      for (auto &m : g.mem)
        if (!h.mem.count(m.first) || h.mem[m.first] != m.second) open_mem[m.first] = true;
    }
    for (auto it = open_mem.begin(); it != open_mem.end();) it = it->second ? std::next(it) : open_mem.erase(it);
    // the flags such an instruction computes come from that operand
    open_sr |= 0x0F;
  }
  std::map<u32, u32> &memory = g.mem;

  if (chip_program_fault && !g.fault) {
    // 2. no fault on a program-space read: compare with the chip's state at
    // its fault, with its frame undone
    doc(DOC_FETCH);
    u32 want[19];
    memcpy(want, v.fin, sizeof want);
    want[16] = frame + 14;
    want[17] = word_of(v.finalram, frame + 8);
    if (file == "DBcc") { // the chip faults before it stores the count
      u32 &d = want[op & 7];
      d = (d & 0xFFFF0000) | ((d - 1) & 0xFFFF);
    }
    u32 pushed = 1;     // JSR: the chip faults before its push
    u32 trap_frame = 1; // CHK, DIVU, DIVS: a trap whatever the operand
    if (!branch && (g.r[18] < start || g.r[18] > start + 10)) {
      want[18] = long_of(v.ram, (file == "CHK" ? 6 : 5) * 4);
      want[16] -= 6;
      trap_frame = want[16];
      u32 sr = memory[trap_frame];
      if ((sr ^ want[17]) & 0xFF10) bad("stacked sr", want[17], sr);
      u32 pc = (memory[trap_frame + 2] << 16) | memory[trap_frame + 4];
      if (pc < start + 2 || pc > start + 10) bad("stacked pc", start + 2, pc);
      want[17] = (want[17] | 0x2000) & ~0x8000u;
    }
    if (file == "JSR") {
      int sp = (want[17] & 0x2000) ? 16 : 15;
      want[sp] -= 4;
      pushed = want[sp];
      u32 ret = (memory[pushed] << 16) | memory[pushed + 2];
      if (ret < start + 2 || ret > start + 6) bad("JSR return address", start + 2, ret);
    }
    for (int i = 0; i < 17; i++)
      if (!open_reg.count(i) && want[i] != g.r[i]) bad(reg_names[i], want[i], g.r[i]);
    if ((want[17] ^ g.r[17]) & ~open_sr) bad("sr", want[17], g.r[17]);
    if (branch) {
      if (g.r[18] != access) bad("pc", access, g.r[18]);
    } else if (trap_frame != 1) {
      if (g.r[18] != want[18]) bad("pc", want[18], g.r[18]);
    } else if (g.r[18] < start + 2 || g.r[18] > start + 10) {
      bad("pc", start + 2, g.r[18]);
    }
    for (auto &r : v.finalram) {
      if (r.first == pushed || r.first == pushed + 2) continue;
      if (r.first >= trap_frame && r.first < trap_frame + 6) continue;
      u32 w = r.second;
      if (r.first >= frame && r.first < frame + 14) w = word_of(v.ram, r.first);
      if (open_mem.count(r.first) || memory[r.first] == w) continue;
      bad(mem_name(r.first).c_str(), w, memory[r.first]);
    }
    for (u32 a : wrote)
      if (!listed_in(v.finalram, a) && !open_mem.count(a) && a != pushed && a != pushed + 2 &&
          (a < trap_frame || a >= trap_frame + 6))
        bad("stray write", a, memory[a]);
    return o;
  }

  if (g.halted) {
    // 1g: the frame push at an odd stack pointer faults again: the design
    // halts with nothing written and the slice ended; the chip pushed its
    // frame at an even stack pointer
    doc(DOC_FRAME);
    for (int i = 0; i < 8; i++)
      if (v.fin[i] != g.r[i]) bad(reg_names[i], v.fin[i], g.r[i]);
    if (v.fin[15] != g.r[15]) bad("usp", v.fin[15], g.r[15]);
    if (v.fin[17] != g.r[17]) bad("sr", v.fin[17], g.r[17]);
    if (g.r[18] != start + 2) bad("pc", start + 2, g.r[18]);
    if (!(g.r[16] & 1)) bad("odd ssp", v.fin[16], g.r[16]);
    for (auto &r : v.finalram) {
      u32 want = r.first >= frame && r.first < frame + 14 ? word_of(v.ram, r.first) : r.second;
      if (memory[r.first] != want) bad(mem_name(r.first).c_str(), want, memory[r.first]);
    }
    if (!wrote.empty()) bad("write while halting", 0, wrote[0]);
    if (g.cycles != 1) bad_cycles("master cycles at the halt", 1, g.cycles);
    return o;
  }

  if (g.fault) {
    // 1. an address error: the whole state, the frame but for the words
    // the design stacks differently, and 50 cycles
    doc(DOC_FRAME);
    u32 our_access = (memory[frame + 2] << 16) | memory[frame + 4];
    bool write = !(frame_status & 0x10);
    // 1d: the chip leaves the (An)+ or -(An) step of the faulting operand
    // undone; a long -(An) read it starts at the low word
    u32 steps = stepped_regs(op);
    bool low_first = false;
    for (int n = 0; n < 8; n++) {
      if (!(steps & (1u << n))) continue;
      u32 d = g.r[8 + n] - v.fin[8 + n];
      if (n == 7) continue;
      if (d == 2 || d == 4 || d == (u32)-2 || d == (u32)-4) g.r[8 + n] = v.fin[8 + n];
      if (d == (u32)-4 && access == our_access + 2) low_first = true;
    }
    // 1h: UNLK in user mode has set A7 = An + 4 before its read faults
    if ((op & 0xFFF8) == 0x4E58 && !(v.init[17] & 0x2000) && g.r[15] == v.init[8 + (op & 7)] + 4) g.r[15] = v.fin[15];
    // 1e: a MOVE.L whose destination write faults: the chip has not stored
    // the new flags yet
    u32 flags_open = (file == "MOVE.l" && write) ? 0x0F : 0;
    // a program-space fault of the chip where the design faults later, on
    // the destination write
    bool later = chip_program_fault;
    if (later) flags_open = 0x0F;
    for (int i = 0; i < 18; i++) {
      u32 m = i == 17 ? ~flags_open : ~0u;
      if ((v.fin[i] ^ g.r[i]) & m) bad(reg_names[i], v.fin[i], g.r[i]);
    }
    if (v.fin[18] - 4 != g.r[18]) bad("pc", v.fin[18] - 4, g.r[18]);
    bool reads_first = file.rfind("CLR", 0) == 0 || file == "MOVEfromSR";
    for (auto &r : v.finalram) {
      u32 have = memory[r.first];
      u32 want = r.second;
      if (r.first >= frame && r.first < frame + 14) {
        switch ((r.first - frame) >> 1) {
          case 0: // 1b: status word
            want = (want & 0x1F) | (have & ~0x1Fu);
            if (reads_first || later) want = (want & ~0x10u) | (have & 0x10); // 1c
            if (later) want = (want & ~0x07u) | (have & 0x07);
            break;
          case 1:
          case 2: // 1d, 2
            if (low_first || later) want = have;
            break;
          case 3: // 1f
            for (u32 a = start + 2; a <= start + 10; a += 2)
              if (file.rfind("MOVE", 0) == 0 && want == word_of(v.ram, a)) want = have;
            break;
          case 4: // 1e
            want = (want & ~flags_open) | (have & flags_open);
            break;
          case 5:
          case 6: { // 1a
            u32 pc = ((memory[frame + 10]) << 16) | memory[frame + 12];
            if (!(pc & 1) && pc >= start + 2 && pc <= start + 10) want = have;
            break;
          }
        }
      }
      if (have != want) bad(mem_name(r.first).c_str(), want, have);
    }
    for (u32 a : wrote)
      if (!listed_in(v.finalram, a)) bad("stray write", a, memory[a]);
    if (g.cycles != 350) bad_cycles("cycles", 50, g.cycles / 7);
    return o;
  }

  allowance al = allowance_for(file, v);
  u32 got[19];
  memcpy(got, g.r, sizeof got);
  got[18] = g.r[18] + (al.stop && g.stopped ? 0 : 4);
  for (int i = 0; i < 19; i++) {
    u32 want = v.fin[i], have = got[i];
    if (i == 17 && ((want ^ have) & al.sr_ignore) && !((want ^ have) & ~al.sr_ignore)) {
      doc(DOC_FLAGS);
      continue;
    }
    if (want != have) bad(reg_names[i], want, have);
  }
  u32 stacked_sr = (v.fin[17] & 0x2000) && al.sr_ignore && v.fin[18] != v.init[18] ? v.fin[16] : 1;
  for (auto &r : v.finalram) {
    u32 have = memory[r.first];
    if (have == r.second) continue;
    if (r.first == stacked_sr && !((have ^ r.second) & ~al.sr_ignore)) {
      doc(DOC_FLAGS);
      continue;
    }
    if (al.memory_free) {
      doc(DOC_TAS_LINK);
      continue;
    }
    bad(mem_name(r.first).c_str(), r.second, have);
  }
  for (u32 a : wrote)
    if (!listed_in(v.ram, a) && !listed_in(v.finalram, a)) bad("stray write", a, memory[a]);
  if (al.stop_slice) {
    if (g.cycles != 1)
      bad_cycles("master cycles at STOP's slice end", 1, g.cycles);
    else
      doc(DOC_COST);
  } else {
    int cyc = (int)(g.cycles / 7);
    int want = al.cycles >= 0 ? al.cycles : v.cycles;
    if (cyc != want)
      bad_cycles("cycles", (u64)want, (u64)cyc);
    else if (al.cycles >= 0 && al.cycles != v.cycles)
      doc(DOC_COST);
  }
  return o;
}

void setup() {
  static bool done;
  if (done) return;
  done = true;
  m68k_init();
  map_flat();
}

} // namespace

m68k_vector_totals m68k_run_vector_folder(const std::string &folder, bool verbose) {
  m68k_vector_totals t = {0, 0, 0, 0};
  std::vector<std::string> files;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.substr(n.size() - 4) == ".txt" && n != "LICENSE.txt") files.push_back(n);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  setup();
  memset(doc_tally, 0, sizeof doc_tally);
  for (auto &fname : files) {
    std::string file = fname.substr(0, fname.size() - 4);
    std::ifstream f(folder + "/" + fname);
    std::vector<vec> vs = parse_stream(f);
    int p = 0, docd = 0, fl = 0;
    for (auto &v : vs) {
      outcome o = run_one(file, v);
      if (o.ok) {
        p++;
        if (o.documented) docd++;
      } else {
        fl++;
        if (verbose) printf("  FAIL %s%s\n", v.name.c_str(), o.why.c_str());
      }
    }
    printf("%-16s %3d passed (%d with documented differences), %d failed\n", file.c_str(), p, docd, fl);
    t.passed += p;
    t.documented += docd;
    t.failed += fl;
    t.files++;
  }
  printf("documented differences:");
  for (int i = 0; i < DOC_COUNT; i++) printf("%s %s %d", i ? "," : "", doc_names[i], doc_tally[i]);
  printf("\n%d passed, %d failed\n", t.passed, t.failed);
  return t;
}

bool m68k_check_vector_text(const std::string &file, const std::string &text, std::string *why) {
  setup();
  std::istringstream is(text);
  std::vector<vec> vs = parse_stream(is);
  if (vs.empty()) {
    if (why) *why = "no vector";
    return false;
  }
  bool all = true;
  for (auto &v : vs) {
    outcome o = run_one(file, v);
    if (!o.ok) {
      all = false;
      if (why) *why += o.why;
    }
  }
  return all;
}
