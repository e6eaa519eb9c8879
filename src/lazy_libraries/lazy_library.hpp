// Shared libraries that the program links against but loads on their first call rather than at
// start-up. Loading DuckDB and the MongoDB driver (with everything they pull in) was most of the
// time from process start to the first answered command, and most sessions use neither at once.
//
// Each function of such a library is a stub here: a call jumps through the function's slot,
// which first points at the library's entry. The entry saves the call's argument registers, loads
// the library once, points every slot at the real function and then continues the call there, so
// the caller sees an ordinary call. x86-64 System V only.
//
// A library that cannot be loaded (or lacks a function) ends the process with a message naming
// it, as the dynamic loader would have refused to start the program.
#pragma once

#include <span>

namespace varnoth::lazy {

struct Function {
    const char* name;
    void** slot;
};

// Opens `library` and points every slot at its function. Called once per library.
void load(const char* library, std::span<const Function> functions);

}  // namespace varnoth::lazy

#define VARNOTH_LAZY_STR2(x) #x
#define VARNOTH_LAZY_STR(x) VARNOTH_LAZY_STR2(x)

// The stub of one function of library `lib`: the exported name jumps through its slot; the slot
// starts at a first-call stub that hands the slot's address (in r11) to the library's entry.
#define VARNOTH_LAZY_STUB(lib, name)                                                    \
    extern "C" void* name##_varnoth_slot;                                               \
    asm(".pushsection .text\n"                                                          \
        ".globl " #name "\n"                                                            \
        ".type " #name ", @function\n" #name ":\n"                                      \
        "\tjmp *" #name "_varnoth_slot(%rip)\n" #name "_varnoth_first:\n"               \
        "\tlea " #name "_varnoth_slot(%rip), %r11\n"                                    \
        "\tjmp varnoth_lazy_" #lib "_entry\n"                                           \
        ".popsection\n"                                                                 \
        ".pushsection .data\n"                                                          \
        ".p2align 3\n"                                                                  \
        ".globl " #name "_varnoth_slot\n"                                               \
        ".hidden " #name "_varnoth_slot\n" #name "_varnoth_slot:\n"                     \
        "\t.quad " #name "_varnoth_first\n"                                             \
        ".popsection\n");

// The entry of library `lib`: keeps every register that may carry an argument (rax carries the
// vector count of a variadic call), calls varnoth_lazy_<lib>_load, restores them and continues
// through the slot whose address r11 holds. The stack stays 16-byte aligned at the call.
#define VARNOTH_LAZY_ENTRY(lib)                                                                              \
    extern "C" void varnoth_lazy_##lib##_load();                                                             \
    asm(".pushsection .text\n"                                                                               \
        "varnoth_lazy_" #lib "_entry:\n"                                                                     \
        "\tpush %r11\n\tpush %rdi\n\tpush %rsi\n\tpush %rdx\n\tpush %rcx\n\tpush %r8\n\tpush %r9\n\tpush %rax\n" \
        "\tsub $136, %rsp\n"                                                                                 \
        "\tmovdqu %xmm0, 0(%rsp)\n\tmovdqu %xmm1, 16(%rsp)\n\tmovdqu %xmm2, 32(%rsp)\n"                      \
        "\tmovdqu %xmm3, 48(%rsp)\n\tmovdqu %xmm4, 64(%rsp)\n\tmovdqu %xmm5, 80(%rsp)\n"                     \
        "\tmovdqu %xmm6, 96(%rsp)\n\tmovdqu %xmm7, 112(%rsp)\n"                                              \
        "\tcall varnoth_lazy_" #lib "_load@PLT\n"                                                            \
        "\tmovdqu 0(%rsp), %xmm0\n\tmovdqu 16(%rsp), %xmm1\n\tmovdqu 32(%rsp), %xmm2\n"                      \
        "\tmovdqu 48(%rsp), %xmm3\n\tmovdqu 64(%rsp), %xmm4\n\tmovdqu 80(%rsp), %xmm5\n"                     \
        "\tmovdqu 96(%rsp), %xmm6\n\tmovdqu 112(%rsp), %xmm7\n"                                              \
        "\tadd $136, %rsp\n"                                                                                 \
        "\tpop %rax\n\tpop %r9\n\tpop %r8\n\tpop %rcx\n\tpop %rdx\n\tpop %rsi\n\tpop %rdi\n\tpop %r11\n"     \
        "\tjmp *(%r11)\n"                                                                                    \
        ".popsection\n");
