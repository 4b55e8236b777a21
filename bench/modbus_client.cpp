// A small libmodbus client for the command-line benchmark: the same reads
// as ktctl, timed the way libmodbus users would do them.
//
//   modbus_client DEVICE RATE one N    N single reads of register 0, one
//                                      time in microseconds a line
//   modbus_client DEVICE RATE all N    N times everything: the block
//                                      0000-0004 and five single reads
//   modbus_client DEVICE RATE once     one read of register 0, printed
//   modbus_client DEVICE RATE fewest N N times everything in the fewest
//                                      requests: 0000-0004, 0005, 0007,
//                                      000A-000C
//   modbus_client DEVICE RATE settings N  N times the settings in the
//                                      fewest: 0000-0004, 0007, 000A-000C
//
// Station 1: libmodbus treats station 0 as a broadcast and waits for no
// answer; the simulated module answers its own address as well.
#include <modbus/modbus.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

long long now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: modbus_client DEVICE RATE one|all N | once\n");
        return 2;
    }
    modbus_t *ctx = modbus_new_rtu(argv[1], atoi(argv[2]), 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        fprintf(stderr, "modbus_client: %s\n", modbus_strerror(errno));
        return 3;
    }
    uint16_t regs[5];
    const char *mode = argv[3];
    const int n = argc > 4 ? atoi(argv[4]) : 1;
    int failed = 0;
    if (strcmp(mode, "once") == 0) {
        failed = modbus_read_registers(ctx, 0, 1, regs) != 1;
        if (!failed)
            printf("%d\n", (int16_t)regs[0]);
    } else {
        static const int singles[] = {0x0005, 0x0007, 0x000A, 0x000B, 0x000C};
        const int all = strcmp(mode, "all") == 0;
        const int fewest = strcmp(mode, "fewest") == 0;
        const int settings = strcmp(mode, "settings") == 0;
        for (int i = 0; i < n; ++i) {
            const long long t0 = now_us();
            if (fewest || settings) {
                failed |= modbus_read_registers(ctx, 0, 5, regs) != 5;
                if (fewest)
                    failed |= modbus_read_registers(ctx, 0x0005, 1, regs) != 1;
                failed |= modbus_read_registers(ctx, 0x0007, 1, regs) != 1;
                failed |= modbus_read_registers(ctx, 0x000A, 3, regs) != 3;
            } else if (all) {
                failed |= modbus_read_registers(ctx, 0, 5, regs) != 5;
                for (int k = 0; k < 5; ++k)
                    failed |= modbus_read_registers(ctx, singles[k], 1, regs) != 1;
            } else {
                failed |= modbus_read_registers(ctx, 0, 1, regs) != 1;
            }
            printf("%lld\n", now_us() - t0);
        }
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return failed ? 1 : 0;
}
