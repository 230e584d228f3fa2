#pragma once

// The resident memory of this process as the kernel counts it, for benchmarks of peak memory.

// Resets the high-water mark of the resident set (Linux 4.0 and later).
void resetPeakResidentMemory();
double residentMebibytes();
// The high-water mark since the start or the last reset.
double peakResidentMebibytes();
