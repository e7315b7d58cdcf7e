/*
 * Makes a program on an x86-64 Linux machine with AVX-512 see a processor
 * without it, for benchmark figures of the machines most users have (AVX2,
 * and VPCLMULQDQ on 32-byte registers: Zen 3, Alder Lake and later):
 *
 *   LD_PRELOAD=build/bench/attachments/libhide_avx512.so build/bench/attachments/bench_yenc
 *   LD_PRELOAD=build/bench/attachments/libhide_avx512.so /usr/bin/python3 bench/attachments/sabyenc_speed.py
 *
 * With CVP_HIDE_VPCLMULQDQ=1 in the environment VPCLMULQDQ is hidden too
 * (as on Zen 2 and Skylake). It asks the kernel to fault on CPUID
 * (arch_prctl ARCH_SET_CPUID, on processors with CPUID faulting) and answers
 * each CPUID itself with the AVX-512 feature bits cleared. The C library
 * has chosen its own routines before this runs; the program's own choices
 * (GCC's __builtin_cpu_supports, python3-sabyenc's dispatch) see the
 * cleared bits. A program that installs its own SIGSEGV handler is not
 * served.
 */
#define _GNU_SOURCE
#include <asm/prctl.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

static int hide_vpclmulqdq;

static long set_cpuid(int enabled) { return syscall(SYS_arch_prctl, ARCH_SET_CPUID, enabled); }

static void on_fault(int sig, siginfo_t* info, void* context) {
    (void)info;
    ucontext_t* uc = context;
    greg_t* r = uc->uc_mcontext.gregs;
    const unsigned char* ip = (const unsigned char*)r[REG_RIP];
    if (sig != SIGSEGV || ip[0] != 0x0F || ip[1] != 0xA2) {
        signal(SIGSEGV, SIG_DFL); /* a real fault: let it end the program */
        return;
    }
    const uint32_t leaf = (uint32_t)r[REG_RAX], subleaf = (uint32_t)r[REG_RCX];
    uint32_t a = leaf, b, c = subleaf, d;
    set_cpuid(1);
    __asm__ volatile("cpuid" : "+a"(a), "=b"(b), "+c"(c), "=d"(d));
    set_cpuid(0);
    if (leaf == 7 && subleaf == 0) {
        /* AVX512F, DQ, IFMA, PF, ER, CD, BW, VL */
        b &= ~((1u << 16) | (1u << 17) | (1u << 21) | (1u << 26) | (1u << 27) | (1u << 28) | (1u << 30) | (1u << 31));
        /* VBMI, VBMI2, VNNI, BITALG, VPOPCNTDQ */
        c &= ~((1u << 1) | (1u << 6) | (1u << 11) | (1u << 12) | (1u << 14));
        if (hide_vpclmulqdq)
            c &= ~((1u << 9) | (1u << 10)); /* VAES, VPCLMULQDQ */
        /* 4VNNIW, 4FMAPS, VP2INTERSECT, FP16 */
        d &= ~((1u << 2) | (1u << 3) | (1u << 8) | (1u << 23));
    }
    if (leaf == 7 && subleaf == 1)
        a &= ~(1u << 5); /* AVX512_BF16 */
    r[REG_RAX] = a;
    r[REG_RBX] = b;
    r[REG_RCX] = c;
    r[REG_RDX] = d;
    r[REG_RIP] += 2;
}

__attribute__((constructor)) static void hide_avx512(void) {
    const char* also = getenv("CVP_HIDE_VPCLMULQDQ");
    hide_vpclmulqdq = also && *also && strcmp(also, "0") != 0;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_fault;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGSEGV, &sa, NULL);
    if (set_cpuid(0) != 0) {
        static const char msg[] = "hide_avx512: this processor or kernel cannot fault on CPUID; nothing hidden\n";
        if (write(2, msg, sizeof msg - 1) < 0) {
        }
    }
}
