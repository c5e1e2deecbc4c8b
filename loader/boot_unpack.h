/* SPDX-License-Identifier: MIT-0 */
/* Unpacks the boot tables that dsphdr-pack packs, in a window of RAM, and
 * hands each out as BOOT_NEXT_BLOCK hands out a plain table: the address
 * and a run of words, block by block, checked against the table's checksum.
 * The stream's format is defined in dsphdr-pack(1). C89 to C11 and C++98 to
 * C++20, no allocation, no library calls, no function pointers: copy it
 * with boot_loader.h and boot_loader.c, which it uses.
 *
 * Use: declare each packed table with BOOT_PACKED_TABLE before including
 * <base>_packed.h, then unpack it into a window of <table>_PACKED_WINDOW
 * bytes:
 *
 *     #include "boot_unpack.h"
 *     BOOT_PACKED_TABLE(app_program_packed);
 *     #include "app_packed.h"
 *
 *     static unsigned char window[app_program_PACKED_WINDOW];
 *     struct boot_unpacker unpacker;
 *     struct boot_unpacked block;
 *     int result;
 *     BOOT_UNPACK_START(&unpacker, window, app_program);
 *     while ((result = boot_unpack_next(&unpacker, &block)) == BOOT_UNPACK_BLOCK)
 *         ... block.count words for block.address on:
 *             BOOT_UNPACKED_WORD(block, k), k < block.count ...
 *     if (result != BOOT_UNPACK_DONE)
 *         ... damaged, cut short, or not the table packed: do not start the
 *         DSP ...
 *
 * A run ends where the block ends, where its addresses wrap from 0xFFFF to
 * 0x0000, and where the window wraps, so that a block may come as several
 * runs. A run's bytes stay in the window until the next call. Only the last
 * call, the one that gives BOOT_UNPACK_DONE, says that the words handed out
 * are those of the table, checksum and all: hold the DSP in reset until
 * then.
 *
 * The packed bytes may also come in pieces, as they are read from outside
 * the MCU: boot_unpack_start, then boot_unpack_give with each piece when
 * boot_unpack_next gives BOOT_UNPACK_MORE, the last one with last set. The
 * pieces are read as the packed tables are, through boot_packed.
 *
 * Building with BOOT_UNPACK_UNCHECKED leaves out the checksum, for the
 * benchmark that measures its cost apart: such a build still checks the
 * stream and the table's structure, but not the words, so never use it in a
 * bootloader. Its calls link under other names.
 *
 * The state takes 26 bytes of RAM (27 with the tables in AVR flash past
 * 64 KiB) beside the window, where unsigned is 16 bits, and 32 where
 * pointers and unsigned are 32 bits. On the 8051 the window lies in
 * external RAM (__xdata). */
#ifndef BOOT_UNPACK_H
#define BOOT_UNPACK_H

#include "boot_loader.h"

/* boot_packed: where packed bytes lie, as the decoder reads them, in the
 * placement of the loader's tables; BOOT_PACKED(name) gives a packed
 * table's, and BOOT_TAKE_PACKED(bytes) reads one byte and moves on. */
#if defined(BOOT_TABLES_IN_FLASH)
#if FLASHEND > 0xFFFF
/* A struct, so that a plain pointer passed for it does not compile: the
 * 24-bit flash address in two parts, as boot_words holds it. */
typedef boot_words boot_packed;
/* Reads the byte at *bytes with elpm and moves *bytes on past it. */
static __inline__ __attribute__((__always_inline__)) unsigned char
boot_far_take_byte(boot_packed* bytes) {
    unsigned char byte;
    __asm__("out %[rampz], %1\n\t"
            "elpm %0, Z+\n\t"
            "in %1, %[rampz]"
            : "=&r"(byte), "+r"(bytes->high), "+z"(bytes->low)
            : [rampz] "I"(_SFR_IO_ADDR(RAMPZ)));
    return byte;
}
#define BOOT_PACKED(name) boot_far_words(__extension__ pgm_get_far_address(name))
#define BOOT_TAKE_PACKED(bytes) boot_far_take_byte(&(bytes))
#define BOOT_UNPACK_FUNCTION(name) BOOT_LINK_NAME(name##_tables_in_far_flash)
#else
typedef const unsigned char* boot_packed;
#define BOOT_PACKED(name) (name)
#define BOOT_TAKE_PACKED(bytes) pgm_read_byte((bytes)++)
#define BOOT_UNPACK_FUNCTION(name) BOOT_LINK_NAME(name##_tables_in_flash)
#endif
#else
#if defined(__SDCC_mcs51)
/* The 8051 keeps a function's variables and arguments at fixed places in
 * its 128 bytes of directly addressed RAM, where the decoder's would take
 * some 50 bytes for good: its calls keep them on the stack, which lies in
 * the indirectly addressed RAM above, and only while they run. */
#define BOOT_UNPACK_CALL __reentrant
typedef const __code unsigned char* boot_packed;
/* The window lies in external RAM, the only RAM of the 8051 that holds 256
 * bytes, where the decoder reaches it with movx rather than through the
 * generic pointer's calls. */
typedef __xdata unsigned char* boot_window;
typedef const __xdata unsigned char* boot_unpacked_bytes;
#else
typedef const unsigned char* boot_packed;
#endif
#define BOOT_PACKED(name) (name)
#define BOOT_TAKE_PACKED(bytes) (*(bytes)++)
#define BOOT_UNPACK_FUNCTION(name) BOOT_LINK_NAME(name)
#endif
#if !defined(BOOT_UNPACK_CALL)
#define BOOT_UNPACK_CALL
/* The caller's window, in its RAM. */
typedef unsigned char* boot_window;
#endif
#if !defined(__SDCC_mcs51)
/* A run's bytes, in the window. */
typedef const unsigned char* boot_unpacked_bytes;
#endif

/* The variant without the checksum links under other names, so that it
 * cannot stand in for the checked one unseen. */
#if defined(BOOT_UNPACK_UNCHECKED)
#define boot_unpack_start BOOT_UNPACK_FUNCTION(boot_unpack_start_unchecked)
#define boot_unpack_give BOOT_UNPACK_FUNCTION(boot_unpack_give_unchecked)
#define boot_unpack_next BOOT_UNPACK_FUNCTION(boot_unpack_next_unchecked)
#else
#define boot_unpack_start BOOT_UNPACK_FUNCTION(boot_unpack_start)
#define boot_unpack_give BOOT_UNPACK_FUNCTION(boot_unpack_give)
#define boot_unpack_next BOOT_UNPACK_FUNCTION(boot_unpack_next)
#endif

/* Declares a packed table so that its definition in <base>_packed.h,
 * included after it, takes the placement of this build. */
#define BOOT_PACKED_TABLE(name)                                                                    \
    enum { name##_declared_with_BOOT_PACKED_TABLE = 1 };                                           \
    extern const unsigned char name[] BOOT_TABLE_PLACEMENT

#ifdef __cplusplus
extern "C" {
#endif

/* Where the unpacking of one table stands; boot_unpack_start sets every
 * field. */
struct boot_unpacker {
    boot_packed in;              /* the next byte of the piece in hand */
    size_t in_left;              /* bytes of that piece not yet read */
    boot_window window;          /* the caller's */
    unsigned long elements_left; /* elements of the table still to come */
    unsigned short out;          /* where in the window the next byte goes */
    unsigned short run_left;     /* bytes of the current token still to come */
    unsigned short distance;     /* of a reference; 0 for literal bytes */
    unsigned short block_left;   /* words of the block still to hand out */
    unsigned short last_count;   /* of the block before; 0 for none */
    unsigned short address;      /* of the block's next word */
    unsigned short crc;          /* of the elements handed out, from a start
                                  * that makes it 0 for the table's checksum */
    unsigned char phase;         /* what comes next, and the stream's window */
    unsigned char flags;
};

/* A run of unpacked words, each going to the address after the last one's. */
struct boot_unpacked {
    boot_unpacked_bytes bytes; /* two a word, the most significant first */
    unsigned count;            /* at least 1 */
    unsigned short address;    /* of word 0 */
};

/* The word whose bytes begin at bytes, in a run; the STM8, which stores a
 * word's most significant byte first and reads a word at any address,
 * reads it in one load, where SDCC would put it together through the
 * stack. */
#if defined(__SDCC_stm8)
#define BOOT_UNPACKED_AT(bytes) (*BOOT_CAST(const unsigned short*, bytes))
#else
#define BOOT_UNPACKED_AT(bytes) BOOT_CAST(unsigned short, (bytes)[0] << 8 | (bytes)[1])
#endif

/* Word k of a run, k < count. */
#define BOOT_UNPACKED_WORD(block, k) BOOT_UNPACKED_AT((block).bytes + 2u * (k))

/* What boot_unpack_next gives. */
#define BOOT_UNPACK_DONE 0    /* the table is whole and its checksum matches */
#define BOOT_UNPACK_BLOCK 1   /* a run is in *block */
#define BOOT_UNPACK_MORE 2    /* give the next piece, then call again */
#define BOOT_UNPACK_REFUSED 3 /* damaged, cut short or not this table: stop */

/* Sets unpacker to unpack a table of elements elements, with checksum
 * checksum (its <table>_PACKED_ELEMENTS and <table>_PACKED_CHECKSUM), into
 * window, which holds at least window_bytes bytes: the stream's window,
 * <table>_PACKED_WINDOW; a stream of another window is refused, so that a
 * damaged header cannot pass. Nothing is read before boot_unpack_give. */
void boot_unpack_start(struct boot_unpacker* unpacker, boot_window window, unsigned window_bytes,
                       unsigned long elements, unsigned checksum) BOOT_UNPACK_CALL;

/* Hands in the next length bytes of the stream, last set when no more
 * follow. Only after boot_unpack_start or BOOT_UNPACK_MORE: a piece given
 * while one is unread is refused. */
void boot_unpack_give(struct boot_unpacker* unpacker, boot_packed bytes, size_t length,
                      int last) BOOT_UNPACK_CALL;

/* Unpacks the next run into *block: BOOT_UNPACK_BLOCK, then at the end
 * BOOT_UNPACK_DONE or BOOT_UNPACK_REFUSED, which it keeps giving after that;
 * BOOT_UNPACK_MORE when it needs the next piece. */
int boot_unpack_next(struct boot_unpacker* unpacker, struct boot_unpacked* block) BOOT_UNPACK_CALL;

/* boot_unpack_start and boot_unpack_give on a packed table by its name, as
 * <base>_packed.h defines it, all at once; window must be an array, whose
 * size it takes. It evaluates unpacker twice: pass it a plain &variable. */
#define BOOT_UNPACK_START(unpacker, window, table)                                                 \
    BOOT_UNPACK_START_IN(unpacker, window, BOOT_CAST(unsigned, sizeof(window)), table)

/* The same with the window's size given, for one window that serves
 * several tables: window_bytes is the table's own window, which window
 * must hold. */
#define BOOT_UNPACK_START_IN(unpacker, window, window_bytes, table)                                \
    (boot_unpack_start(unpacker, window, window_bytes, table##_PACKED_ELEMENTS,                    \
                       table##_PACKED_CHECKSUM),                                                   \
     boot_unpack_give(unpacker, BOOT_PACKED(table##_packed),                                       \
                      table##_packed_declared_with_BOOT_PACKED_TABLE * table##_PACKED_BYTES, 1))

#ifdef __cplusplus
}
#endif

#endif
