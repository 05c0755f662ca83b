#pragma once

#include <string>
#include <vector>

// Summary figures: after its table each benchmark program prints one line "RATIO <name> <value>"
// per figure named here, and ./bench.sh repeats them all at its end. Works are paired by name,
// "<work>/zarn" beside "<work>/openssl"; a value is taken from bytes/s where the work reports
// it, else from items/s. A benchmark registered under the same name several times counts with
// the median of its runs: figures bound by the file system are run in rounds that alternate ours
// and OpenSSL's, because the disk moves such figures between runs.

// The median of values (the mean of the middle two for an even count); 0 for none.
double medianOf(std::vector<double> values);

// Our figure divided by OpenSSL's for the same work (above 1: ours is faster).
void nameRatio(const std::string& work, const std::string& name);

// How much more one unit of work costs in the large case than in the small one: our speed in
// the small work divided by our speed in the large one (1: the cost grows linearly). With side
// "openssl", the same for OpenSSL's pipeline: what the machine itself adds for the large case.
void nameCostGrowth(const std::string& smallWork, const std::string& largeWork, const std::string& name,
                    const char* side = "zarn");

// Our cost growth (as nameCostGrowth gives it) over the OpenSSL pipeline's own in the same run
// (1: ours grows as the machine makes any pipeline grow).
void nameGrowthRatio(const std::string& smallWork, const std::string& largeWork, const std::string& name);

// Our peak resident memory in the work divided by OpenSSL's in the same work (counter "peak_MB",
// each reset before its run; at most 1: ours needs no more).
void namePeakRatio(const std::string& work, const std::string& name);
