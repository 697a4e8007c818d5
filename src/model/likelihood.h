// Log-likelihoods of the genotypes and of the ancestries. Every function takes
// the tables it reads as arguments, so one function serves the current state
// and a proposal.
#pragma once

#include "data/genotypes.h"

// Log-probability of the genotype of individual i at locus l.
double indloglikgeno(int i, int l, const gdata* sample, const double rates[][MAXPOPS],
                     const double freq[][MAXLOCI][MAXALLELES], const double* F);

// Sum of indloglikgeno over individuals 1..numinds (outer) and loci 1..numloci (inner).
double loglikgeno(int numinds, int numpops, int numloci, const gdata* sample,
                  const double rates[][MAXPOPS], const double freq[][MAXLOCI][MAXALLELES],
                  const double* F);

// Left-to-right sum of table[i][l], individuals outer, loci inner, from +0.
double loglikgenosum(int numinds, int numloci, const double table[][MAXLOCI]);

// Log-probability of the ancestries given the migration matrix m[source][receiving].
double loglikmt(int anc, int numinds, int numpops, const gdata* sample, const double m[][MAXPOPS],
                double gampopsum);

// Prior correction of the ancestry move: ln((counts[p'][q'][t'] + 1) / counts[p][q][t]).
double logprMadj(int i, const int counts[][MAXPOPS][5], const gdata* current, const gdata* proposed);
