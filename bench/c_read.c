/* The floor of a one-shot read: a C program that opens the port, sends a read of one holding
 * register, reads the reply and prints the value, with nothing else. Usage: PATH STATION REG */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

static unsigned crc16(const unsigned char *p, int n)
{
    unsigned crc = 0xFFFF;
    for (int i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s PATH STATION REGISTER\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    struct termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B9600);
    tcsetattr(fd, TCSANOW, &t);
    const unsigned reg = (unsigned)strtoul(argv[3], NULL, 0);
    unsigned char req[8] = {(unsigned char)atoi(argv[2]), 3, reg >> 8, reg & 0xFF, 0, 1};
    const unsigned c = crc16(req, 6);
    req[6] = c & 0xFF;
    req[7] = c >> 8;
    if (write(fd, req, 8) != 8)
        return 1;
    unsigned char rep[7];
    int got = 0;
    while (got < 7) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            return 1;
        const ssize_t n = read(fd, rep + got, (size_t)(7 - got));
        if (n <= 0)
            return 1;
        got += (int)n;
    }
    if (crc16(rep, 5) != (unsigned)(rep[5] | rep[6] << 8))
        return 1;
    printf("CH1 %.1f\n", (short)(rep[3] << 8 | rep[4]) / 10.0);
    return 0;
}
