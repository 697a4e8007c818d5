// Building the proposals of the five moves and their acceptance tests: the
// part of every move that does not depend on how its likelihoods are had.
// Every deviate is drawn here or in the acceptance tests, in the chain's order.
#pragma once

// Draws the next deviate into rvx and returns it.
double draw();

// The acceptance tests; they differ in where the boundary cases fall. A log
// ratio that is not a number is rejected after its deviate has been drawn.
bool acceptStrictPositive(double d);     // allele frequency, inbreeding
bool acceptNonNegativeStrict(double d);  // missing genotype, ancestry
bool acceptNonNegative(double d);        // migration rate

// Allele frequency: chooses cpop, cloc, callele and a step, and writes the
// proposed frequencies of that population and locus into nextp, redrawing
// the step until every frequency respects the lower bounds.
void proposeAlleleFrequencies();

// True when the individual's genotype probability uses the population's frequencies.
bool usesPopulationFrequencies(int ind, int pop);

// True for an individual whose genotype probability uses the population's F.
bool isResidentOf(int ind, int pop);

// Inbreeding: chooses cpop and a step and writes the proposed F into
// Fnew[cpop], reflected at the bound that the population's smallest
// frequency (from smallestFrequencyOf) sets. Returns false for a proposal
// that must be rejected outright (an F of 1 or more, or below that bound).
bool proposeInbreeding(double (*smallestFrequencyOf)(int pop));

// The smallest current allele frequency of the population (from 1.0).
double smallestPopulationFrequency(int pop);

// Missing genotype: draws cmissingdata, then (given the entry found for it)
// the two proposed allele copies into genochange and the proposal-ratio term.
void chooseMissingGenotype();
void proposeMissingAlleles(int ind, int locus);

// Brings one individual's row of genotype terms into step after a decision:
// the proposed terms become current, or the current ones overwrite them.
void settleRow(bool accepted, int ind);

// After a decision on an inbreeding proposal: the F value and the total.
void settleInbreeding(bool accepted);

// After a decision on a missing-genotype proposal at (ind, locus).
void settleMissingGenotype(bool accepted, int ind, int locus);

// Ancestry: chooses cind and writes its proposed ancpop and age into genochange.
void proposeAncestry();

// Migration rate: chooses the receiving population cpopb (and, with more
// than two populations, the source cpop) and writes the proposed column into
// cmigmat, redrawing the step while a rate breaks the lower bound.
void proposeMigrationColumn();
