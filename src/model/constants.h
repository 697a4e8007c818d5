// Fixed constants of the model and of its histograms.
#pragma once

namespace model {
constexpr double minimumFrequency = 0.0;        // lower bound of allele frequencies and migration rates
constexpr double largestInitialMigration = 0.25;  // bounds the share of migrants in the starting state
constexpr double largestInitialF = 0.1;           // F starts uniform in (0, this)
constexpr int binsPerUnit = 20;                   // histogram bins per unit of frequency, rate and F
}  // namespace model
