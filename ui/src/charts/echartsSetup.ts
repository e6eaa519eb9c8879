// The ECharts pieces the chart types use, registered once; only these reach the bundle.
import { BarChart, BoxplotChart, CandlestickChart, EffectScatterChart, FunnelChart, GaugeChart, GraphChart, HeatmapChart, LineChart, MapChart, ParallelChart, PieChart, RadarChart, SankeyChart, ScatterChart, SunburstChart, TreeChart, TreemapChart } from "echarts/charts";
import { GeoComponent, GridComponent, LegendComponent, ParallelComponent, RadarComponent, TooltipComponent, VisualMapComponent } from "echarts/components";
import * as echarts from "echarts/core";
import { CanvasRenderer } from "echarts/renderers";

echarts.use([
  BarChart, BoxplotChart, CandlestickChart, EffectScatterChart, FunnelChart, GaugeChart, GraphChart, HeatmapChart, LineChart, MapChart, ParallelChart, PieChart,
  RadarChart, SankeyChart, ScatterChart, SunburstChart, TreeChart, TreemapChart,
  GeoComponent, GridComponent, LegendComponent, ParallelComponent, RadarComponent, TooltipComponent, VisualMapComponent, CanvasRenderer,
]);

export { echarts };
