#pragma once

#include "services/analytics_winrate.h"
#include "widgets/line_chart.h"

namespace winrate {

enum class ChartMode { Game, Date, Winrate, Rating };

// The look of the trend chart in each mode, from the series of one walk.
LineChartData chartData(ChartMode mode, const Series& series);

}  // namespace winrate
