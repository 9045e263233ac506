"""The driver's Python side, shared by the end-to-end suite, the Wine
benchmarks and the run command: the Wine prefix, the driver client, a
reading of the program's windows and of the screen."""
