// Shared set-up of the report tests: a small chain state written directly
// into the program-wide tables and a temporary results file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/settings.h"
#include "data/genotypes.h"
#include "mcmc/chain.h"
#include "report/accumulators.h"

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAccumulators();
        std::memset(pmat, 0, sizeof pmat);
        std::memset(Fvalue, 0, sizeof Fvalue);
        std::memset(migmat, 0, sizeof migmat);
        std::memset(genosample, 0, sizeof genosample);
        std::memset(datagone, 0, sizeof datagone);
        std::memset(indmissing, 0, sizeof indmissing);
        numdivsp = numdivsm = numdivsF = 20;
        likmtold = likgenold = 0.0;
        pchange = Fchange = mchange = 0;
        useShape(2, 1, 2, 2);
        outfile = std::tmpfile();
        ASSERT_NE(outfile, nullptr);
    }

    void TearDown() override {
        std::fclose(outfile);
        outfile = nullptr;
        numpops = numloci = numinds = 0;
    }

    // Populations, loci (each with the same number of alleles) and individuals.
    static void useShape(int pops, int loci, int alleles, int inds) {
        numpops = pops;
        numloci = loci;
        numinds = inds;
        for (int l = 1; l <= loci; l++) numalleles[l] = alleles;
    }

    // Everything written into the results file so far.
    static std::string results() {
        std::fflush(outfile);
        long end = std::ftell(outfile);
        std::string text(static_cast<size_t>(end), '\0');
        std::rewind(outfile);
        size_t got = std::fread(&text[0], 1, text.size(), outfile);
        text.resize(got);
        std::fseek(outfile, 0, SEEK_END);
        return text;
    }
};
