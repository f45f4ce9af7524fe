"""An independent Modbus TCP server for the gateway tests: pymodbus's own, with the module's
register map as far as the tool reads and writes it. Every other address is refused with
exception 02; with --single-reads a read or write of more than one register is refused with 02
too. Usage: pymodbus_server.py PORT [--single-reads]. Serves 127.0.0.1 until killed."""

import asyncio
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartAsyncTcpServer

# Start address and values: the six module registers, then the eight channels of each block.
BLOCKS = {
    0x001E: [1, 5, 315, 4242, 0, 0],
    0x0025: [0],  # restart
    0x0028: [235, 240, 228, 257, 221, 1001, 65484, 63488],  # temperatures, CH8 open (-2048)
    0x00DC: [0, 1, 16, 17, 18, 19, 20, 0],  # sensor types
    0x0109: [0],  # communication reset
    0x01F4: [0, 10, 65526, 0, 0, 0, 0, 0],  # offsets
    0x0258: [1, 1, 1, 1, 1, 1, 1, 0],  # enable
    0x05F0: [0] * 8,  # B
    0x0604: [10000] * 8,  # K
    0x0668: [1091, 1093, 1088, 1099, 1086, 1385, 980, 0],  # resistances
}


class ModuleRegisters(ModbusSequentialDataBlock):
    def __init__(self, single_reads):
        super().__init__(0, [0] * 0x0700)
        self.single_reads = single_reads
        for start, values in BLOCKS.items():
            super().setValues(start, values)

    def validate(self, address, count=1):
        if self.single_reads and count > 1:
            return False
        for start, values in BLOCKS.items():
            if start <= address and address + count <= start + len(values):
                return True
        return False


async def main():
    # The refusals are the point of some tests, and probes of the port come and go.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    port = int(sys.argv[1])
    single = "--single-reads" in sys.argv[2:]
    holding = ModuleRegisters(single)
    slave = ModbusSlaveContext(hr=holding, zero_mode=True)
    context = ModbusServerContext(slaves=slave, single=True)
    print("serving on 127.0.0.1:%d" % port, flush=True)
    await StartAsyncTcpServer(context=context, address=("127.0.0.1", port))


asyncio.run(main())
