/* SPDX-License-Identifier: MIT */
/* A romgen for the benchmark that converts nothing: for romgen -q -i
 * -romwidth 16 <name>.out it hard-links the pre-made images <name>.i00.src
 * and <name>.i10.src to <name>.i00 and <name>.i10, so that timing dsphdr
 * leaves out the utility's own cost. Written in C on POSIX calls so that its
 * start-up and resident size stay below the tool's. */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { kNameSize = 4096 };

static int link_image(const char* stem, const char* suffix) {
    char source[kNameSize];
    char target[kNameSize];
    if (snprintf(source, sizeof source, "%s.%s.src", stem, suffix) >= (int)sizeof source ||
        snprintf(target, sizeof target, "%s.%s", stem, suffix) >= (int)sizeof target) {
        fprintf(stderr, "bench romgen: name too long\n");
        return 1;
    }
    if (unlink(target) != 0 && errno != ENOENT) {
        fprintf(stderr, "bench romgen: cannot remove %s: %s\n", target, strerror(errno));
        return 1;
    }
    if (link(source, target) != 0) {
        fprintf(stderr, "bench romgen: cannot link %s to %s: %s\n", source, target,
                strerror(errno));
        return 1;
    }
    return 0;
}

int main(int argc, char* argv[]) {
    size_t length = argc == 6 ? strlen(argv[5]) : 0;
    if (length <= 4 || strcmp(argv[5] + length - 4, ".out") != 0) {
        fprintf(stderr, "bench romgen: expected -q -i -romwidth 16 <name>.out\n");
        return 2;
    }
    char stem[kNameSize];
    if (length - 4 >= sizeof stem) {
        fprintf(stderr, "bench romgen: name too long\n");
        return 1;
    }
    memcpy(stem, argv[5], length - 4);
    stem[length - 4] = '\0';
    return link_image(stem, "i00") != 0 || link_image(stem, "i10") != 0 ? 1 : 0;
}
