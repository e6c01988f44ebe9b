// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "MeasureOptions.h"
#include "Measurement.h"

#include "merivon/analysis/Particles.h"

#include <optional>
#include <string>
#include <vector>

namespace merivon
{

// The particle table and the summary, RFC 4180 as the main CSV (MeasureHelp gives their
// columns); the lengths and areas in units come last, with a pixel size only.
std::string ParticleHeader(bool withPixelSize);
std::string SummaryHeader(bool withPixelSize);

// The particles of one measured region (region counted from 1) as the table's rows, written on
// up to that many threads (the same rows for any number).
std::string ParticleRows(const std::string& file, int region, const Measurement& m,
                         const std::vector<Particle>& particles,
                         const std::optional<PixelSize>& pixel, int threads = 1);

// The summary row of one measured region.
std::string SummaryRow(const std::string& file, int region, const Measurement& m,
                       const ParticleSummary& summary, const std::optional<PixelSize>& pixel);

// The threads for the particles of a measured region: the cores that the pictures measured at
// once (the jobs, at most one a file) leave to each, fewer for a small region.
int ParticleThreads(const MeasureOptions& options, const Measurement& m);

// The particles of a measured region: its band inside its pixels, by the options' rules, on
// ParticleThreads threads.
std::vector<Particle> MeasuredParticles(const MeasuredPicture& picture, const Measurement& m,
                                        const MeasureOptions& options);

} // namespace merivon
