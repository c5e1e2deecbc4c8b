/* SPDX-License-Identifier: MIT-0 */
/* See boot_unpack.h; the stream's format is in dsphdr-pack(1). The tokens
 * are unpacked into the window only as far as the structure of the table
 * asks: the count, then the address, then the words of the block up to
 * where the window wraps, so that every run handed out lies whole in the
 * window and the decoder always knows what the next element is. */
#include "boot_unpack.h"
/* SDCC: for speed; on the STM8 and the Z80 also without moving what a
 * loop does not change out of it, which in unpack's loops only adds
 * variables kept on the stack. */
#if defined(__SDCC)
#pragma opt_code_speed
#endif
#if defined(__SDCC_stm8) || defined(__SDCC_z80)
#pragma noinvariant
#endif

/* phase: the header's bytes 0 to 7, then per block its count, its address
 * and its words; the end, whole but for the word that no piece follows;
 * then the result. */
#define PHASE_COUNT 8u
#define PHASE_ADDRESS 9u
#define PHASE_WORDS 10u
#define PHASE_END 11u
#define PHASE_DONE 12u
#define PHASE_REFUSED 13u
/* phase holds the phase in its low 4 bits and, above them, the stream's
 * window in bytes, less 1, over 256. */
#define PHASE_BITS 0x0Fu
#define PHASE(u) ((u)->phase & PHASE_BITS)
#define SET_PHASE(u, next)                                                                         \
    ((u)->phase = BOOT_CAST(unsigned char, ((u)->phase & ~PHASE_BITS) | (next)))
#define MASK_HIGH(u) BOOT_CAST(unsigned char, (u)->phase >> 4)

/* flags */
#define STORED 0x01u     /* the stream is the elements' bytes as they are */
#define LAST_PIECE 0x02u /* no piece follows the one in hand */
#define FILLED 0x04u     /* the window has been written through once */
#define HALF 0x08u       /* a reference's first byte is in distance */
#define ESCAPE 0x10u     /* a reference waits for its length byte */
#define REPEAT 0x20u     /* the run is a block header repeated */
#define HELD 0x40u       /* a byte is unpacked, not yet handed out */

/* The tokens, by their first byte. */
#define LITERAL_LAST 0x3Eu    /* 0x00 to 0x3E: that many bytes and one more */
#define REPEAT_BLOCK 0x3Fu    /* the block before's count, at its end */
#define REFERENCE_FIRST 0x80u /* 0x40 to 0x7F are short references */

#define HEADER_VERSION 1u
#define STORED_WINDOW 0x80u

/* The window's bytes, from its mask's high byte. */
#define WINDOW_END(mask_high) ((BOOT_CAST(unsigned, mask_high) + 1u) << 8)
#define WINDOW_MASK(unpacker) (BOOT_CAST(unsigned, MASK_HIGH(unpacker)) << 8 | 0xFFu)

static void refuse(struct boot_unpacker* unpacker) BOOT_UNPACK_CALL {
    SET_PHASE(unpacker, PHASE_REFUSED);
}

/* The copies of a run's bytes, each a function of its own, so that the
 * compilers keep its pointers and its count in registers, which in unpack
 * hold its other variables: copy_back copies count bytes from from on to
 * to, take_bytes those of the piece from in on and gives where in ends. The
 * count, 1 to 255, is a byte, which the 8-bit targets count down in one
 * register. */
#if defined(__GNUC__)
#define NOT_INLINED __attribute__((__noinline__))
#else
#define NOT_INLINED
#endif

NOT_INLINED static void copy_back(boot_window to, boot_window from,
                                  unsigned char count) BOOT_UNPACK_CALL {
    do {
        *to++ = *from++;
    } while (--count != 0u);
}

#if defined(BOOT_TABLES_IN_FLASH) && FLASHEND > 0xFFFF
/* RAMPZ set once for the run, through which elpm Z+ moves on. */
NOT_INLINED static boot_packed take_bytes(boot_window to, boot_packed in, unsigned char count) {
    unsigned char byte;
    __asm__ volatile("out %[rampz], %[high]\n"
                     "1:\n\t"
                     "elpm %[byte], Z+\n\t"
                     "st %a[to]+, %[byte]\n\t"
                     "dec %[count]\n\t"
                     "brne 1b\n\t"
                     "in %[high], %[rampz]"
                     : [byte] "=&r"(byte), [high] "+r"(in.high),
                       "+z"(in.low), [to] "+x"(to), [count] "+r"(count)
                     : [rampz] "I"(_SFR_IO_ADDR(RAMPZ))
                     : "memory");
    return in;
}
#else
NOT_INLINED static boot_packed take_bytes(boot_window to, boot_packed in,
                                          unsigned char count) BOOT_UNPACK_CALL {
    do {
        *to++ = BOOT_TAKE_PACKED(in);
    } while (--count != 0u);
    return in;
}
#endif

/* Unpacks up to limit more bytes into the window beside the held bytes
 * there, and gives how many are held then; fewer when the piece in hand
 * ends or the stream is refused. The callers ask for no more than fits
 * before the window's end, so that the bytes are written on without a wrap
 * and only a reference's source may wrap, at the window's end. The state of
 * the token and the piece is kept in variables of its own and stored back
 * once, at the end. */
static unsigned unpack(struct boot_unpacker* u, unsigned limit, unsigned held) BOOT_UNPACK_CALL {
    const boot_window window = u->window;
    const unsigned char mask_high = MASK_HIGH(u);
    const boot_window end = window + WINDOW_END(mask_high);
    const unsigned mask = WINDOW_END(mask_high) - 1u;
    boot_window to = window + u->out;
    const boot_window stop = to + limit;
    boot_window from;
    boot_packed in = u->in;
    size_t in_left = u->in_left;
    unsigned run_left = u->run_left;
    unsigned distance = u->distance;
    unsigned char flags = u->flags;
    unsigned count;
    unsigned char token;
    unsigned char first;
    unsigned char shift;
    while (to != stop) {
        if (run_left == 0u) {
            flags &= BOOT_CAST(unsigned char, ~REPEAT);
            if (flags & STORED) {
                run_left = 0xFFFFu;
            } else {
                for (;;) {
                    if (in_left == 0u) {
                        break;
                    }
                    token = BOOT_TAKE_PACKED(in);
                    --in_left;
                    if (flags & (HALF | ESCAPE)) {
                        /* The rest of a reference in two or three bytes:
                         * the first byte's bits above the window's are
                         * the length code. */
                        first = 0x7Fu;
                        if (flags & HALF) {
                            flags &= BOOT_CAST(unsigned char, ~HALF);
                            first = BOOT_CAST(unsigned char, distance);
                            distance = (BOOT_CAST(unsigned, first& mask_high) << 8 | token) + 1u;
                            /* The code's bits all set: the longest, which
                             * the next byte lengthens. */
                            if ((first | mask_high) == 0x7Fu) {
                                flags |= ESCAPE;
                                continue;
                            }
                            token = 0;
                        }
                        flags &= BOOT_CAST(unsigned char, ~ESCAPE);
                        for (shift = mask_high; shift != 0u; shift >>= 1) {
                            first >>= 1;
                        }
                        run_left = first + 3u + token;
                        break;
                    }
                    if (token <= LITERAL_LAST) {
                        distance = 0;
                        run_left = token + 1u;
                        break;
                    }
                    if (token == REPEAT_BLOCK) {
                        /* Only where a count is due, after a block. */
                        if (PHASE(u) != PHASE_COUNT || held != 0u || to != stop - limit ||
                            u->last_count == 0u) {
                            refuse(u);
                            break;
                        }
                        distance = 0;
                        flags |= REPEAT;
                        run_left = 4;
                        break;
                    }
                    if (token < REFERENCE_FIRST) {
                        distance = (token & 0x0Fu) + 1u;
                        run_left = (token >> 4 & 0x03u) + 2u;
                        break;
                    }
                    /* The first byte of a reference in two or three bytes,
                     * in distance until the next. */
                    distance = token & 0x7Fu;
                    flags |= HALF;
                }
                /* Without a whole token: the piece ended or the stream was
                 * refused. */
                if (run_left == 0u) {
                    break;
                }
            }
        }
        /* At most 255 bytes a pass, which the copies count in a byte. */
        count = BOOT_CAST(unsigned, stop - to);
        if (count > run_left) {
            count = run_left;
        }
        if (count > 0xFFu) {
            count = 0xFFu;
        }
        if (distance != 0u) {
            /* A reference reaches back at most to the first byte unpacked;
             * checked again where it goes on, by then further on. */
            if (!(flags & FILLED) && distance > BOOT_CAST(unsigned, to - window)) {
                refuse(u);
                break;
            }
            run_left -= count;
            from = window + ((BOOT_CAST(unsigned, to - window) - distance) & mask);
            /* Up to the window's end, then from its start. */
            if (count > BOOT_CAST(unsigned, end - from)) {
                count -= BOOT_CAST(unsigned, end - from);
                copy_back(to, from, BOOT_CAST(unsigned char, end - from));
                to += end - from;
                from = window;
            }
            copy_back(to, from, BOOT_CAST(unsigned char, count));
            to += count;
        } else if (flags & REPEAT) {
            /* The count, then the address, each high byte first. */
            for (; count != 0u; --count) {
                *to++ = BOOT_CAST(unsigned char, (run_left > 2u ? u->last_count : u->address) >>
                                                     (run_left & 1u ? 0 : 8));
                --run_left;
            }
        } else {
            if (count > in_left) {
                count = BOOT_CAST(unsigned, in_left);
                if (count == 0u) {
                    break;
                }
            }
            in_left -= count;
            run_left -= count;
            in = take_bytes(to, in, BOOT_CAST(unsigned char, count));
            to += count;
        }
    }
    u->in = in;
    u->in_left = in_left;
    u->run_left = BOOT_16_BITS(run_left);
    u->distance = BOOT_16_BITS(distance);
    held += limit - BOOT_CAST(unsigned, stop - to);
    /* Written through to the window's end. */
    if (to == end) {
        flags |= FILLED;
        to = window;
    }
    u->out = BOOT_16_BITS(to - window);
    u->flags = flags;
    return held;
}

/* Takes the header's next byte: the mark, the version, the window and the
 * elements, which must be those expected. */
static void take_header_byte(struct boot_unpacker* u, unsigned char byte) BOOT_UNPACK_CALL {
    unsigned char phase = PHASE(u);
    unsigned char bits;
    /* The mark and the version, compared without a table, which avr-gcc
     * would copy into SRAM. */
    if (phase < 3u) {
        if (byte != (phase == 0u ? 0x44u : phase == 1u ? 0x50u : HEADER_VERSION)) {
            refuse(u);
            return;
        }
    } else if (phase == 3u) {
        bits = BOOT_CAST(unsigned char, byte & ~STORED_WINDOW);
        /* block_left holds the window expected, in bytes, until now. */
        if (bits < 8u || bits > 12u || (1u << bits) != u->block_left) {
            refuse(u);
            return;
        }
        u->block_left = 0;
        u->phase = BOOT_CAST(unsigned char, ((1u << (bits - 8u)) - 1u) << 4);
        if (byte & STORED_WINDOW) {
            u->flags |= STORED;
        }
    } else if (byte != BOOT_CAST(unsigned char, u->elements_left >> (8u * (7u - phase)))) {
        refuse(u);
        return;
    }
    SET_PHASE(u, phase + 1u);
}

#if !defined(BOOT_UNPACK_UNCHECKED)
/* The CRC's register r after a step with no byte added: r times x modulo
 * its polynomial, x^16 + x^12 + x^5 + 1. */
#define CRC_TIMES_X(r) BOOT_16_BITS(BOOT_CAST(unsigned, r) << 1 ^ ((r)&0x8000u ? 0x1021u : 0u))

/* The register to start the CRC of elements elements from so that it ends
 * at 0 exactly where their CRC from 0 is checksum. The CRC is linear:
 * started from r, it ends at the CRC from 0 plus r times x^(16 elements)
 * modulo its polynomial, so r is checksum times x^(-16 elements). x has the
 * order 2^15 - 1 modulo the polynomial, so the exponent is taken modulo
 * 2^15 - 1, where 2^15 is 1: elements in 15-bit parts added up, times 16 a
 * rotation of 15 bits, and the negation a complement of 15 bits. The power
 * is squared and multiplied by x bit by bit from the top, then multiplied
 * by checksum, one multiplication of 16 steps a round. */
static unsigned short crc_start(unsigned long elements, unsigned checksum) BOOT_UNPACK_CALL {
    /* The parts added one by one: cc65 2.19 at -O drops the high byte of
     * the sum of the first two where it initializes exponent. */
    unsigned exponent = BOOT_CAST(unsigned, elements >> 15 & 0x7FFFu);
    unsigned short power = 1;
    unsigned short factor;
    unsigned short product;
    unsigned char round;
    unsigned char k;
    exponent += BOOT_CAST(unsigned, elements & 0x7FFFu);
    exponent = (exponent & 0x7FFFu) + (exponent >> 15) + BOOT_CAST(unsigned, elements >> 30);
    exponent = (exponent & 0x7FFFu) + (exponent >> 15);
    exponent = ~(exponent << 4 | exponent >> 11) & 0x7FFFu;
    for (round = 16; round != 0u; --round) {
        factor = round != 1u ? power : BOOT_16_BITS(checksum);
        product = 0;
        for (k = 16; k != 0u; --k) {
            product = CRC_TIMES_X(product);
            if (factor & 0x8000u) {
                product ^= power;
            }
            factor = BOOT_16_BITS(factor << 1);
        }
        power = product;
        /* The exponent's bits 14 to 0, then none. */
        if (exponent & 0x4000u) {
            power = CRC_TIMES_X(power);
        }
        exponent <<= 1;
    }
    return power;
}
#endif

void boot_unpack_start(struct boot_unpacker* u, boot_window window, unsigned window_bytes,
                       unsigned long elements, unsigned checksum) BOOT_UNPACK_CALL {
    u->in_left = 0;
    u->window = window;
    u->elements_left = elements;
    u->out = 0;
    u->run_left = 0;
    u->distance = 0;
    u->block_left = BOOT_16_BITS(window_bytes <= 4096u ? window_bytes : 0u);
    u->last_count = 0;
    u->address = 0;
#if defined(BOOT_UNPACK_UNCHECKED)
    (void)checksum;
    u->crc = 0;
#else
    u->crc = crc_start(elements, checksum);
#endif
    /* The header holds 32 bits of elements. */
    u->phase = (elements >> 16 >> 16) != 0u ? PHASE_REFUSED : 0u;
    u->flags = 0;
}

void boot_unpack_give(struct boot_unpacker* u, boot_packed bytes, size_t length,
                      int last) BOOT_UNPACK_CALL {
    if (u->in_left != 0u || (u->flags & LAST_PIECE)) {
        refuse(u);
        return;
    }
    u->in = bytes;
    u->in_left = length;
    if (last) {
        u->flags |= LAST_PIECE;
    }
}

/* What to say when the piece in hand is used up. */
static int need_more(struct boot_unpacker* u) BOOT_UNPACK_CALL {
    if (PHASE(u) != PHASE_REFUSED && (u->flags & LAST_PIECE)) {
        refuse(u);
    }
    return PHASE(u) == PHASE_REFUSED ? BOOT_UNPACK_REFUSED : BOOT_UNPACK_MORE;
}

/* Hands over count bytes from given on: they leave the window's count of
 * bytes held and join the checksum. */
#if defined(BOOT_UNPACK_UNCHECKED)
#define HAND_OVER(u, given, count) (held -= (count))
#else
#define HAND_OVER(u, given, count)                                                                 \
    (held -= (count), (u)->crc = BOOT_16_BITS(boot_crc_add((u)->crc, (u)->window + (given), count)))
#endif

int boot_unpack_next(struct boot_unpacker* u, struct boot_unpacked* block) BOOT_UNPACK_CALL {
    unsigned mask;
    unsigned given;
    unsigned value;
    unsigned want;
    /* Between calls at most one byte is held: each call hands out all but
     * an odd one. */
    unsigned held = u->flags & HELD ? 1u : 0u;
    int result;
    for (;;) {
        if (PHASE(u) < PHASE_COUNT) {
            if (u->in_left == 0u) {
                result = need_more(u);
                break;
            }
            --u->in_left;
            take_header_byte(u, BOOT_TAKE_PACKED(u->in));
            continue;
        }
        mask = WINDOW_MASK(u);
        if (PHASE(u) == PHASE_COUNT || PHASE(u) == PHASE_ADDRESS) {
            if (held < 2u) {
                /* A block's count and its address at once, up to the
                 * window's end. */
                want = (PHASE(u) == PHASE_COUNT ? 4u : 2u) - held;
                if (want > mask + 1u - u->out) {
                    want = mask + 1u - u->out;
                }
                held = unpack(u, want, held);
                if (held < 2u) {
                    result = need_more(u);
                    break;
                }
            }
            given = (BOOT_CAST(unsigned, u->out) - held) & mask;
            value = BOOT_CAST(unsigned, u->window[given]) << 8 | u->window[given + 1u];
            HAND_OVER(u, given, 2u);
            if (PHASE(u) == PHASE_ADDRESS) {
                u->address = BOOT_16_BITS(value);
                SET_PHASE(u, PHASE_WORDS);
            } else if (value != 0u) {
                /* The block, its count and address, and the block of 0
                 * words after it. */
                if (u->elements_left < value + 3ul) {
                    refuse(u);
                    continue;
                }
                u->elements_left -= value + 2ul;
                u->block_left = BOOT_16_BITS(value);
                u->last_count = BOOT_16_BITS(value);
                SET_PHASE(u, PHASE_ADDRESS);
            } else if (u->elements_left != 1u || held != 0u || (u->flags & (HALF | ESCAPE)) ||
                       (u->run_left != 0u && !(u->flags & STORED))) {
                refuse(u);
            } else {
                SET_PHASE(u, PHASE_END);
            }
            continue;
        }
        if (PHASE(u) == PHASE_WORDS) {
            given = (BOOT_CAST(unsigned, u->out) - held) & mask;
            want = (mask + 1u - given) >> 1;
            value = BOOT_RUN(u->address, u->block_left);
            if (want > value) {
                want = value;
            }
            if (held < 2u * want) {
                held = unpack(u, 2u * want - held, held);
                if (PHASE(u) == PHASE_REFUSED) {
                    continue;
                }
            }
            if (held < 2u) {
                result = need_more(u);
                break;
            }
            if (want > held >> 1) {
                want = held >> 1;
            }
            block->bytes = u->window + given;
            block->count = want;
            block->address = u->address;
            HAND_OVER(u, given, 2u * want);
            u->address = BOOT_16_BITS(u->address + want);
            u->block_left = BOOT_16_BITS(u->block_left - want);
            if (u->block_left == 0u) {
                SET_PHASE(u, PHASE_COUNT);
            }
            result = BOOT_UNPACK_BLOCK;
            break;
        }
        if (PHASE(u) == PHASE_END) {
            /* The stream ends with the table. */
            if (u->in_left != 0u) {
                refuse(u);
                continue;
            }
            if (!(u->flags & LAST_PIECE)) {
                result = BOOT_UNPACK_MORE;
                break;
            }
#if defined(BOOT_UNPACK_UNCHECKED)
            SET_PHASE(u, PHASE_DONE);
#else
            SET_PHASE(u, u->crc == 0u ? PHASE_DONE : PHASE_REFUSED);
#endif
            continue;
        }
        result = PHASE(u) == PHASE_DONE ? BOOT_UNPACK_DONE : BOOT_UNPACK_REFUSED;
        break;
    }
    u->flags = BOOT_CAST(unsigned char, held != 0u ? u->flags | HELD : u->flags & ~HELD);
    return result;
}
