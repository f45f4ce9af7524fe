<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Calibration</name>
    <message>
        <source>偏移校准</source>
        <translation>Offset calibration</translation>
    </message>
    <message>
        <source>通道和参考温度</source>
        <translation>Channel and reference</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>参考温度</source>
        <translation>Reference</translation>
    </message>
    <message>
        <source>读取次数</source>
        <translation>Readings</translation>
    </message>
    <message>
        <source>把传感器置于已知温度 (或接校验仪), 输入该温度后按测量.</source>
        <translation>Put the sensor at a known temperature (or connect a calibrator), type it in and press Measure.</translation>
    </message>
    <message>
        <source>测量</source>
        <translation>Measure</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>恢复原偏移</source>
        <translation>Restore offset</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>写入前</source>
        <translation>Before</translation>
    </message>
    <message>
        <source>写入后</source>
        <translation>After</translation>
    </message>
    <message>
        <source>平均值</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>波动 (最大 - 最小)</source>
        <translation>Spread (max - min)</translation>
    </message>
    <message>
        <source>偏移 (0.01 ℃)</source>
        <translation>Offset (0.01 °C)</translation>
    </message>
    <message>
        <source>写入后 </source>
        <translation>after </translation>
    </message>
    <message>
        <source>新偏移 %1 (原 %2): 按写入把它写入模块</source>
        <translation>New offset %1 (was %2): press Write to write it</translation>
    </message>
    <message>
        <source>已恢复原偏移 %1</source>
        <translation>Offset %1 restored</translation>
    </message>
    <message>
        <source>恢复原偏移 %1 失败: %2</source>
        <translation>Restoring offset %1 failed: %2</translation>
    </message>
</context>
<context>
    <name>FindModules</name>
    <message>
        <source>查找模块</source>
        <translation>Find modules</translation>
    </message>
    <message>
        <source>扫描站地址</source>
        <translation>Scan station addresses</translation>
    </message>
    <message>
        <source>站地址从</source>
        <translation>Stations from</translation>
    </message>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>等待余量</source>
        <translation>Wait margin</translation>
    </message>
    <message>
        <source>每站等待 = 探测帧与应答在线路上的时间 + 余量 (USB 转串口的延迟最多 16 ms)</source>
        <translation>Wait per station = line time of the probe and its reply + margin (a USB serial adapter adds up to 16 ms)</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>开始扫描</source>
        <translation>Start scan</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation>Module temp.</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>双击一行或按“使用”, 把该站地址填入主窗口的站地址</source>
        <translation>Double-click a row or press “Use” to put its station address into the main window</translation>
    </message>
    <message>
        <source>使用</source>
        <translation>Use</translation>
    </message>
    <message>
        <source>查找端口和波特率</source>
        <translation>Search ports and rates</translation>
    </message>
    <message>
        <source>依次打开 COM1 至 COM16, 以 300 至 115200 bit/s 向站 0 发送探测帧; 已打开的串口先被关闭; 查找期间其他通信等待, 查找结束后串口保持关闭, 请按“打开”使用找到的端口和波特率。</source>
        <translation>Opens COM1 to COM16 in turn and sends a probe to station 0 at 300 to 115200 bit/s; an open port is closed first; other traffic waits during the search, and the port stays closed after it: press “Open” to use the port and rate found.</translation>
    </message>
    <message>
        <source>找到后继续</source>
        <translation>Go on after a find</translation>
    </message>
    <message>
        <source>开始查找</source>
        <translation>Start search</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>判断</source>
        <translation>Verdict</translation>
    </message>
    <message>
        <source>收到</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>双击一行, 在主窗口的通迅口中选中该端口和波特率</source>
        <translation>Double-click a row to choose its port and rate in the main window</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>代码 %1</source>
        <translation>code %1</translation>
    </message>
    <message>
        <source>应答正确</source>
        <translation>Correct reply</translation>
    </message>
    <message>
        <source>异常应答 %1</source>
        <translation>Exception %1</translation>
    </message>
    <message>
        <source>收到数据, 但不是正确的应答</source>
        <translation>Data received, but no correct reply</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>扫描在已打开的串口上进行, 请先在主窗口打开串口</source>
        <translation>The scan runs on the open port: open the port in the main window first</translation>
    </message>
    <message>
        <source>COM%1, %2 bit/s: 每站最多等待 %3 ms</source>
        <translation>COM%1, %2 bit/s: up to %3 ms per station</translation>
    </message>
    <message>
        <source>正在扫描 ...</source>
        <translation>Scanning ...</translation>
    </message>
    <message>
        <source>异常应答 %1: %2</source>
        <translation>Exception %1: %2</translation>
    </message>
    <message>
        <source>站地址寄存器为 %1 (重启后生效)</source>
        <translation>Station address register is %1 (applies after a restart)</translation>
    </message>
    <message>
        <source>模块参数: %1</source>
        <translation>Module settings: %1</translation>
    </message>
    <message>
        <source>扫描完成: 找到 %1 个站, 用时 %2 s</source>
        <translation>Scan finished: %1 stations found in %2 s</translation>
    </message>
    <message>
        <source>扫描已取消: 已扫描 %1 个站, 找到 %2 个</source>
        <translation>Scan cancelled: %1 stations scanned, %2 found</translation>
    </message>
    <message>
        <source>串口已关闭, 扫描结束: 已扫描 %1 个站, 找到 %2 个</source>
        <translation>The port closed, scan ended: %1 stations scanned, %2 found</translation>
    </message>
    <message>
        <source>站地址 %1 已填入主窗口</source>
        <translation>Station address %1 put into the main window</translation>
    </message>
    <message>
        <source>正在查找 ...</source>
        <translation>Searching ...</translation>
    </message>
    <message>
        <source>查找已取消: 找到 %1 处</source>
        <translation>Search cancelled: %1 found</translation>
    </message>
    <message>
        <source>查找完成: 没有模块应答</source>
        <translation>Search finished: no module answered</translation>
    </message>
    <message>
        <source>查找完成: 找到 %1 处, 已在主窗口选中 %2, %3 bit/s</source>
        <translation>Search finished: %1 found; %2, %3 bit/s chosen in the main window</translation>
    </message>
    <message>
        <source>已在主窗口选中 %1, %2 bit/s</source>
        <translation>%1, %2 bit/s chosen in the main window</translation>
    </message>
    <message>
        <source>多个模块回答: 请用扫描站地址</source>
        <translation>Several modules answered: scan the stations</translation>
    </message>
</context>
<context>
    <name>GuideWindow</name>
    <message>
        <source>使用说明</source>
        <translation>User guide</translation>
    </message>
    <message>
        <source>找不到使用说明: %1</source>
        <translation>No user guide found: %1</translation>
    </message>
</context>
<context>
    <name>LiveView</name>
    <message>
        <source>实时监测</source>
        <translation>Live view</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>只用于本窗口；打开窗口时取主窗口的站地址</source>
        <translation>For this window only; taken from the main window when it opens</translation>
    </message>
    <message>
        <source>周期</source>
        <translation>Period</translation>
    </message>
    <message>
        <source>电阻值</source>
        <translation>Resistance</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>记录到文件…</source>
        <translation>Log to file…</translation>
    </message>
    <message>
        <source>color: #b00000;</source>
        <translation>color: #b00000;</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>无法打开记录文件 %1：%2</source>
        <translation>The log file %1 cannot be opened: %2</translation>
    </message>
    <message>
        <source>写入记录文件 %1 失败：%2</source>
        <translation>Writing the log file %1 failed: %2</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>应答错误</source>
        <translation>Bad reply</translation>
    </message>
    <message>
        <source>代码 %1</source>
        <translation>code %1</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>启用</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>温度 (℃)</source>
        <translation>Temp. (°C)</translation>
    </message>
    <message>
        <source>最小</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>最大</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>平均</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>最后时间</source>
        <translation>Last time</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>串口未打开</source>
        <translation>Port not open</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The serial port is not open!</translation>
    </message>
    <message>
        <source>串口已断开，监测和记录已停止</source>
        <translation>The port was lost; monitoring and logging stopped</translation>
    </message>
    <message>
        <source>记录到文件</source>
        <translation>Log to file</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop logging</translation>
    </message>
    <message>
        <source>监测中：站 %1，周期 %2，第 %3 次</source>
        <translation>Monitoring: station %1, period %2, cycle %3</translation>
    </message>
    <message>
        <source>模块不支持块读取，逐个读取</source>
        <translation>The module refuses block reads; reading one by one</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>文件已存在，但不是同样各列的记录；为免覆盖，没有写入</source>
        <translation>the file exists but is not a log with these columns; left untouched</translation>
    </message>
    <message>
        <source>记录文件 %1 已被删除或替换，记录已停止</source>
        <translation>Log file %1 was deleted or replaced; logging stopped</translation>
    </message>
    <message>
        <source>站 %1 无应答</source>
        <translation>No reply from station %1</translation>
    </message>
    <message>
        <source>曲线图中是站 %1 的数值。监测站 %2 会清空曲线图，是否继续？</source>
        <translation>The plot holds the values of station %1. Monitoring station %2 clears the plot. Continue?</translation>
    </message>
    <message>
        <source>这是旧版本的记录，各列不同；为免一个文件里有两种表头，没有写入，请选择新的文件</source>
        <translation>it is a log of an earlier version with other columns; nothing was written, so that the file keeps one header: choose a new file</translation>
    </message>
    <message>
        <source>周期 %1 对这条线路太短：一次读取用了 %2 ms，下一次在上一次结束后立即开始。</source>
        <translation>The period %1 is too short for this line: a read took %2 ms; the next starts as soon as the last ends.</translation>
    </message>
    <message numerus="yes">
        <source>记录到 %1（%n 行）</source>
        <translation>
            <numerusform>Logging to %1 (%n row)</numerusform>
            <numerusform>Logging to %1 (%n rows)</numerusform>
        </translation>
    </message>
    <message>
        <source>正在重新连接</source>
        <translation>Reconnecting</translation>
    </message>
    <message>
        <source>数字输入：—</source>
        <translation>Digital inputs: —</translation>
    </message>
    <message>
        <source>数字输入：%1</source>
        <translation>Digital inputs: %1</translation>
    </message>
    <message>
        <source>发布到 MQTT…</source>
        <translation>Publish to MQTT…</translation>
    </message>
    <message>
        <source>停止发布</source>
        <translation>Stop publishing</translation>
    </message>
</context>
<context>
    <name>ModuleConfig</name>
    <message>
        <source>模块配置</source>
        <translation>Module configuration</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>读取全部</source>
        <translation>Read all</translation>
    </message>
    <message>
        <source>打开…</source>
        <translation>Open…</translation>
    </message>
    <message>
        <source>保存…</source>
        <translation>Save…</translation>
    </message>
    <message>
        <source>比较</source>
        <translation>Compare</translation>
    </message>
    <message>
        <source>写入模块</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>站地址、波特率、校验位和停止位在通道参数之后写入；重启模块后生效，之后须以新的参数重新打开本工具</source>
        <translation>Station address, baud rate, parity and stop bits are written after the channel settings; they apply after a restart, and then the port must be opened again with them</translation>
    </message>
    <message>
        <source>同时写入通信参数</source>
        <translation>Also line settings</translation>
    </message>
    <message>
        <source>导出记录…</source>
        <translation>Export record…</translation>
    </message>
    <message>
        <source>显示配置</source>
        <translation>Show profile</translation>
    </message>
    <message>
        <source>表中为：尚无数据（读取全部或打开配置文件）</source>
        <translation>The table shows: no data yet (read all or open a profile)</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>模块</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>串口已关闭</source>
        <translation>The port is closed</translation>
    </message>
    <message>
        <source>（模块不接受块读取，已改为逐个读取）</source>
        <translation> (the module refuses block reads; read one by one)</translation>
    </message>
    <message>
        <source>表中为：配置（%1），可编辑</source>
        <translation>The table shows: the profile (%1), editable</translation>
    </message>
    <message>
        <source>表中为：模块的值（%1读取）</source>
        <translation>The table shows: the module’s values (read %1)</translation>
    </message>
    <message>
        <source>
已校验</source>
        <translation>
verified</translation>
    </message>
    <message>
        <source>请先选择</source>
        <translation>Choose first</translation>
    </message>
    <message>
        <source>，已修改</source>
        <translation>, changed</translation>
    </message>
    <message>
        <source>%1改为%2</source>
        <translation>%1 changed to %2</translation>
    </message>
    <message>
        <source>读取全部…</source>
        <translation>Reading all…</translation>
    </message>
    <message>
        <source>请先打开配置文件或读取全部</source>
        <translation>Open a profile or read all first</translation>
    </message>
    <message>
        <source>比较：读取模块…</source>
        <translation>Compare: reading the module…</translation>
    </message>
    <message>
        <source>从模块读取</source>
        <translation>read from the module</translation>
    </message>
    <message>
        <source>表中为：模块的值（%1读取），可编辑</source>
        <translation>The table shows: the module’s values (read %1), editable</translation>
    </message>
    <message>
        <source>读取全部完成</source>
        <translation>Read all finished</translation>
    </message>
    <message>
        <source>读取全部完成，但不能作为配置保存：%1</source>
        <translation>Read all finished, but it cannot be saved as a profile: %1</translation>
    </message>
    <message>
        <source>读取记录</source>
        <translation>Read record</translation>
    </message>
    <message>
        <source>配置：%1</source>
        <translation>Profile: %1</translation>
    </message>
    <message>
        <source>比较未完成：%1</source>
        <translation>Compare not finished: %1</translation>
    </message>
    <message>
        <source>比较完成：模块与配置一致，0处不同</source>
        <translation>Compare finished: the module matches the profile, 0 differences</translation>
    </message>
    <message>
        <source>%1（配置%2，模块%3）</source>
        <translation>%1 (profile %2, module %3)</translation>
    </message>
    <message>
        <source>写入模块…</source>
        <translation>Writing the module…</translation>
    </message>
    <message>
        <source>应为%1</source>
        <translation>should be %1</translation>
    </message>
    <message>
        <source>%1（应为%2，读回%3）</source>
        <translation>%1 (should be %2, read back %3)</translation>
    </message>
    <message>
        <source>已写入%1，未能读回</source>
        <translation>%1 written, not read back</translation>
    </message>
    <message>
        <source>%1（未能读回）</source>
        <translation>%1 (not read back)</translation>
    </message>
    <message>
        <source>未写入（应为%1）</source>
        <translation>not written (should be %1)</translation>
    </message>
    <message>
        <source>，写入后读回：绿色为已校验，红色为未通过校验</source>
        <translation>, read back after writing: green is verified, red failed</translation>
    </message>
    <message>
        <source>写入模块：%1项已校验</source>
        <translation>Write: %1 verified</translation>
    </message>
    <message>
        <source>，%1项未通过校验</source>
        <translation>, %1 failed</translation>
    </message>
    <message>
        <source>（模块不接受块写入，已逐个写入）</source>
        <translation> (the module refuses block writes; written one by one)</translation>
    </message>
    <message>
        <source>。</source>
        <translation>.</translation>
    </message>
    <message>
        <source>以下%1项未通过校验：
%2</source>
        <translation>These %1 failed the check:
%2</translation>
    </message>
    <message>
        <source>通信参数已写入：站地址%1，波特率%2，校验位%3，停止位%4。
它们在重启模块后生效；重启模块后请以新的参数重新打开本工具。</source>
        <translation>Line settings written: station address %1, baud rate %2, parity %3, stop bits %4.
They apply after a restart of the module; then open the port again with the new settings.</translation>
    </message>
    <message>
        <source>写入与校验记录</source>
        <translation>Write and verification record</translation>
    </message>
    <message>
        <source>无法打开%1：%2</source>
        <translation>%1 cannot be opened: %2</translation>
    </message>
    <message>
        <source>%1不是有效的配置文件：%2</source>
        <translation>%1 is no valid profile: %2</translation>
    </message>
    <message>
        <source>已打开%1（保存于%2）</source>
        <translation>%1 opened (saved %2)</translation>
    </message>
    <message>
        <source>没有可保存的配置：请先读取全部或打开配置文件</source>
        <translation>No profile to save: read all or open a profile first</translation>
    </message>
    <message>
        <source>无法保存%1：%2</source>
        <translation>%1 cannot be saved: %2</translation>
    </message>
    <message>
        <source>配置已保存到%1</source>
        <translation>Profile saved to %1</translation>
    </message>
    <message>
        <source>没有可导出的记录：请先读取全部、比较或写入模块</source>
        <translation>No record to export: read all, compare or write first</translation>
    </message>
    <message>
        <source>无法写入%1：%2</source>
        <translation>%1 cannot be written: %2</translation>
    </message>
    <message>
        <source>记录已导出到%1</source>
        <translation>Record exported to %1</translation>
    </message>
    <message>
        <source>打开配置文件</source>
        <translation>Open profile</translation>
    </message>
    <message>
        <source>配置文件 (*.json);;所有文件 (*)</source>
        <translation>Profiles (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>保存配置文件</source>
        <translation>Save profile</translation>
    </message>
    <message>
        <source>配置文件 (*.json)</source>
        <translation>Profiles (*.json)</translation>
    </message>
    <message>
        <source>导出调试记录</source>
        <translation>Export commissioning record</translation>
    </message>
    <message>
        <source>PDF 文件 (*.pdf);;CSV 文件 (*.csv)</source>
        <translation>PDF files (*.pdf);;CSV files (*.csv)</translation>
    </message>
    <message>
        <source>串口未打开</source>
        <translation>Port not open</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The serial port is not open!</translation>
    </message>
    <message>
        <source>将向站 %1 的模块写入 %2 个值。是否写入？</source>
        <translation>Write %2 values into the module at station %1?</translation>
    </message>
    <message>
        <source>多个模块同时回答站地址 0: 写入站 0 会写入线路上的每一个模块。</source>
        <translation>Several modules answer station 0 at once: a write to station 0 writes every module on the line.</translation>
    </message>
    <message numerus="yes">
        <source>，与配置（%1）比较：%n处不同，黄色标出</source>
        <translation>
            <numerusform>, compared with the profile (%1): %n difference, marked yellow</numerusform>
            <numerusform>, compared with the profile (%1): %n differences, marked yellow</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>比较完成：%n处不同：%1</source>
        <translation>
            <numerusform>Compare finished: %n difference: %1</numerusform>
            <numerusform>Compare finished: %n differences: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>多个站</source>
        <translation>Several stations</translation>
    </message>
    <message>
        <source>站地址列表</source>
        <translation>Stations</translation>
    </message>
    <message>
        <source>单个站地址和范围，以逗号分隔，例如 1-10,12</source>
        <translation>Stations and ranges, separated by commas, e.g. 1-10,12</translation>
    </message>
    <message>
        <source>例如 1-10,12</source>
        <translation>e.g. 1-10,12</translation>
    </message>
    <message>
        <source>填入本次查找模块找到的站</source>
        <translation>Put in the stations Find modules found in this run</translation>
    </message>
    <message>
        <source>查找到的站</source>
        <translation>Found stations</translation>
    </message>
    <message>
        <source>出错即停止</source>
        <translation>Stop on error</translation>
    </message>
    <message>
        <source>把配置的通道参数依次写入每个站并读回校验；通信参数不写入</source>
        <translation>Writes the profile’s channel settings to each station in turn and verifies them; line settings are not written</translation>
    </message>
    <message>
        <source>写入多个站</source>
        <translation>Write stations</translation>
    </message>
    <message>
        <source>调试记录</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>现场</source>
        <translation>Site</translation>
    </message>
    <message>
        <source>机柜</source>
        <translation>Cabinet</translation>
    </message>
    <message>
        <source>操作人员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>本现场每个站和通道的位号</source>
        <translation>The tag of each station and channel at this site</translation>
    </message>
    <message>
        <source>位号…</source>
        <translation>Tags…</translation>
    </message>
    <message>
        <source>位号：%1</source>
        <translation>Tags: %1</translation>
    </message>
    <message>
        <source>每行一个通道：站地址（1到247）、通道（1到8）、位号</source>
        <translation>One channel a row: station (1 to 247), channel (1 to 8), tag</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>位号</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>添加行</source>
        <translation>Add row</translation>
    </message>
    <message>
        <source>删除行</source>
        <translation>Remove row</translation>
    </message>
    <message>
        <source>导入…</source>
        <translation>Import…</translation>
    </message>
    <message>
        <source>导入位号</source>
        <translation>Import tags</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv);;所有文件 (*)</source>
        <translation>CSV files (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>模块ID</source>
        <translation>Module ID</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>已校验项</source>
        <translation>Verified</translation>
    </message>
    <message>
        <source>回路检查</source>
        <translation>Loop check</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>回路检查已取消，记录未导出</source>
        <translation>Loop check cancelled; the record was not exported</translation>
    </message>
    <message>
        <source>回路检查…</source>
        <translation>Loop check…</translation>
    </message>
    <message>
        <source>查找模块在本次运行中尚未找到任何站：请先用 工具 → 查找模块… 查找线路上的站</source>
        <translation>Find modules has found no station in this run: scan the line with Tools → Find modules… first</translation>
    </message>
    <message>
        <source>站地址列表：查找模块找到的%1个站</source>
        <translation>Stations: the %1 found by Find modules</translation>
    </message>
    <message>
        <source>将向%1个站（%2）依次写入配置的通道参数，每站%3个值，并逐站读回校验。</source>
        <translation>The profile’s channel settings go to %1 stations (%2) in turn, %3 values each, each read back and verified. </translation>
    </message>
    <message>
        <source>通信参数不写入多个站：同一个站地址会让所有模块地址相同。</source>
        <translation>Line settings are not written to several stations: one address would give every module the same. </translation>
    </message>
    <message>
        <source>是否写入？</source>
        <translation>Write?</translation>
    </message>
    <message>
        <source>写入多个站…</source>
        <translation>Writing stations…</translation>
    </message>
    <message>
        <source>%1/%2 正常</source>
        <translation>%1/%2 OK</translation>
    </message>
    <message>
        <source>等待</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>批量写入记录</source>
        <translation>Batch write record</translation>
    </message>
    <message>
        <source>写入多个站：%1个站已写入并校验，%2个未通过，%3个无应答</source>
        <translation>Write stations: %1 written and verified, %2 failed, %3 no reply</translation>
    </message>
    <message>
        <source>，%1个未进行</source>
        <translation>, %1 not done</translation>
    </message>
    <message>
        <source>（已取消）</source>
        <translation> (cancelled)</translation>
    </message>
    <message>
        <source>（串口已断开）</source>
        <translation> (port lost)</translation>
    </message>
    <message>
        <source>请先填写现场：位号表按现场保存</source>
        <translation>Enter the site first: tags are kept per site</translation>
    </message>
    <message>
        <source>现场%1的位号已保存（%2个）</source>
        <translation>Tags of site %1 saved (%2)</translation>
    </message>
</context>
<context>
    <name>MqttDialog</name>
    <message>
        <source>发布到 MQTT</source>
        <translation>Publish to MQTT</translation>
    </message>
    <message>
        <source>服务器</source>
        <translation>Broker</translation>
    </message>
    <message>
        <source>mqtt://主机[:端口]/前缀</source>
        <translation>mqtt://host[:port]/prefix</translation>
    </message>
    <message>
        <source>凭据文件</source>
        <translation>Credentials file</translation>
    </message>
    <message>
        <source>第一行用户名, 第二行密码; 不填为匿名</source>
        <translation>User on line 1, password on line 2; empty: anonymous</translation>
    </message>
    <message>
        <source>CA 证书</source>
        <translation>CA certificate</translation>
    </message>
    <message>
        <source>只用于 mqtts://; 不填则用系统信任的证书</source>
        <translation>For mqtts:// only; empty: the system&apos;s trusted authorities</translation>
    </message>
    <message>
        <source>CA 证书只用于 mqtts:// 地址</source>
        <translation>A CA certificate is only for mqtts:// addresses</translation>
    </message>
</context>
<context>
    <name>MqttPublishing</name>
    <message>
        <source>MQTT: 发布到 %1</source>
        <translation>MQTT: publishing to %1</translation>
    </message>
</context>
<context>
    <name>NewModule</name>
    <message>
        <source>新模块</source>
        <translation>New module</translation>
    </message>
    <message>
        <source>新模块的站地址和通信参数</source>
        <translation>Station and line settings of the new module</translation>
    </message>
    <message>
        <source>新站地址</source>
        <translation>New station</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>请只接一个新模块 (出厂站地址任意, 站地址 0 回答). 通信参数在模块重启后生效.</source>
        <translation>Connect one new module alone (it answers station 0 whatever its address). Line settings take effect at its restart.</translation>
    </message>
    <message>
        <source>网络串口服务器的线路: 波特率, 校验和停止位由服务器设置, 只能写入站地址</source>
        <translation>Network serial server: its own settings decide rate, parity and stop bits; only the station can be written</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>下一个模块</source>
        <translation>Next module</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>步骤</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
</context>
<context>
    <name>Pipeline</name>
    <message>
        <source>站地址须为 0 到 255 之间的整数 (0 为广播地址)</source>
        <translation>The station address must be a whole number from 0 to 255 (0 reaches every module)</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The serial port is not open!</translation>
    </message>
    <message>
        <source>发送: </source>
        <translation>Sent: </translation>
    </message>
    <message>
        <source>接收: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>无应答 (等待 %1 ms)</source>
        <translation>No reply (waited %1 ms)</translation>
    </message>
    <message>
        <source>检测到适配器回显, 已自动忽略</source>
        <translation>The adapter echoes what is sent; the echo is ignored</translation>
    </message>
    <message>
        <source>线路正在重新连接</source>
        <translation>The line is reconnecting</translation>
    </message>
</context>
<context>
    <name>PortPanel</name>
    <message>
        <source>请把当前用户加入 dialout 组 (sudo usermod -aG dialout $USER), 然后重新登录。</source>
        <translation>Add the current user to the group dialout (sudo usermod -aG dialout $USER), then log in again.</translation>
    </message>
    <message>
        <source>没有访问权限</source>
        <translation>no access right</translation>
    </message>
    <message>
        <source>正被其他程序占用</source>
        <translation>in use by another program</translation>
    </message>
    <message>
        <source>设备不存在</source>
        <translation>no such device</translation>
    </message>
    <message>
        <source>不是串口设备</source>
        <translation>not a serial device</translation>
    </message>
    <message>
        <source>无法打开</source>
        <translation>cannot be opened</translation>
    </message>
    <message>
        <source>无法打开 (%1)</source>
        <translation>cannot be opened (%1)</translation>
    </message>
    <message>
        <source>没有权限: </source>
        <translation>No access right: </translation>
    </message>
    <message>
        <source>文件不可写 (%1)</source>
        <translation>the file is not writable (%1)</translation>
    </message>
    <message>
        <source>文件夹 %1 不可写 (%2)</source>
        <translation>the folder %1 is not writable (%2)</translation>
    </message>
    <message>
        <source>无法写入</source>
        <translation>cannot be written</translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation>No serial port found!</translation>
    </message>
    <message>
        <source>以下设备无法打开:</source>
        <translation>These devices cannot be opened:</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>以下设备无法打开, 未列入串口列表: </source>
        <translation>These devices cannot be opened and are not in the port list: </translation>
    </message>
    <message>
        <source>无法保存串口和波特率的选择: %1</source>
        <translation>The choice of port and baud rate cannot be saved: %1</translation>
    </message>
    <message>
        <source>原因: %1</source>
        <translation>Reason: %1</translation>
    </message>
    <message>
        <source>下次启动时将不会恢复这次的选择。</source>
        <translation>The next start will not restore this choice.</translation>
    </message>
    <message>
        <source>串口 COM%1 已断开, 已关闭。</source>
        <translation>The serial port COM%1 was lost and has been closed.</translation>
    </message>
    <message>
        <source>设备已挂断 (对端已关闭)。</source>
        <translation>The device hung up (its other end closed).</translation>
    </message>
    <message>
        <source>设备已消失 (已拔出或已被移除)。</source>
        <translation>The device vanished (unplugged or removed).</translation>
    </message>
    <message>
        <source>系统原因: </source>
        <translation>System reason: </translation>
    </message>
    <message>
        <source>请检查连接后重新打开。</source>
        <translation>Check the connection, then open the port again.</translation>
    </message>
    <message>
        <source>串口 COM%1 打开失败: </source>
        <translation>The serial port COM%1 did not open: </translation>
    </message>
    <message>
        <source>本软件不支持波特率 %1, 请选择其他波特率。</source>
        <translation>this tool does not support %1 bit/s; choose another baud rate.</translation>
    </message>
    <message>
        <source>已有串口打开, 请先关闭。</source>
        <translation>a port is already open; close it first.</translation>
    </message>
    <message>
        <source>该串口正被其他程序占用, 请先关闭占用它的程序。</source>
        <translation>the port is in use by another program; close that program first.</translation>
    </message>
    <message>
        <source>没有访问该串口的权限。</source>
        <translation>no access right to the port. </translation>
    </message>
    <message>
        <source>找不到该串口设备, 请检查连接。</source>
        <translation>the port&apos;s device is not there; check the connection.</translation>
    </message>
    <message>
        <source>无法打开该串口。</source>
        <translation>the port cannot be opened.</translation>
    </message>
    <message>
        <source>设置 [Ports] 中有以下错误:</source>
        <translation>The settings [Ports] have these faults:</translation>
    </message>
    <message>
        <source>与网络串口服务器 %1 的连接已断开 (服务器关闭了连接, 或网络中断)。</source>
        <translation>The connection to the network serial server %1 was lost (the server closed it, or the network broke).</translation>
    </message>
    <message>
        <source>与 Modbus TCP 网关 %1 的连接已断开 (网关关闭了连接, 或网络中断)。</source>
        <translation>The connection to the Modbus TCP gateway %1 was closed (by the gateway, or the network failed).</translation>
    </message>
</context>
<context>
    <name>QSerialPort</name>
    <message>
        <source>Permission error while locking the device</source>
        <translation>Permission error while locking the device</translation>
    </message>
</context>
<context>
    <name>TrafficModel</name>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>Dir.</translation>
    </message>
    <message>
        <source>发送方</source>
        <translation>Sender</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>报文 (十六进制)</source>
        <translation>Frame (hex)</translation>
    </message>
    <message>
        <source>含义</source>
        <translation>Meaning</translation>
    </message>
</context>
<context>
    <name>TrafficWindow</name>
    <message>
        <source>通信记录</source>
        <translation>Traffic</translation>
    </message>
    <message>
        <source>发送方:</source>
        <translation>Sender:</translation>
    </message>
    <message>
        <source>站号:</source>
        <translation>Station:</translation>
    </message>
    <message>
        <source>结果:</source>
        <translation>Outcome:</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>保存显示的记录…</source>
        <translation>Save shown…</translation>
    </message>
    <message>
        <source>面板按钮</source>
        <translation>Form buttons</translation>
    </message>
    <message>
        <source>实时监测</source>
        <translation>Live view</translation>
    </message>
    <message>
        <source>查找模块</source>
        <translation>Find modules</translation>
    </message>
    <message>
        <source>模块配置</source>
        <translation>Module configuration</translation>
    </message>
    <message>
        <source>命令行</source>
        <translation>Command line</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>异常应答</source>
        <translation>Exception</translation>
    </message>
    <message>
        <source>错误应答</source>
        <translation>Wrong reply</translation>
    </message>
    <message>
        <source>显示 %1 行, 共 %2 行</source>
        <translation>%1 of %2 lines shown</translation>
    </message>
    <message>
        <source> (已暂停)</source>
        <translation> (paused)</translation>
    </message>
    <message>
        <source>保存显示的通信记录</source>
        <translation>Save the shown traffic</translation>
    </message>
    <message>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>新模块</source>
        <translation>New module</translation>
    </message>
    <message>
        <source>偏移校准</source>
        <translation>Offset calibration</translation>
    </message>
</context>
<context>
    <name>TrendPlot</name>
    <message>
        <source>最近 1 分钟</source>
        <translation>Last minute</translation>
    </message>
    <message>
        <source>最近 10 分钟</source>
        <translation>Last 10 minutes</translation>
    </message>
    <message>
        <source>最近 1 小时</source>
        <translation>Last hour</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>导出图片…</source>
        <translation>Export picture…</translation>
    </message>
    <message>
        <source>℃</source>
        <translation>°C</translation>
    </message>
    <message>
        <source>无法保存图片 %1：%2</source>
        <translation>The picture %1 cannot be saved: %2</translation>
    </message>
    <message>
        <source>导出图片</source>
        <translation>Export picture</translation>
    </message>
    <message>
        <source>PNG 图片 (*.png)</source>
        <translation>PNG pictures (*.png)</translation>
    </message>
    <message>
        <source>拖动可放大，双击或右击复原</source>
        <translation>Drag to zoom, double-click or right-click to reset</translation>
    </message>
    <message>
        <source>已放大：双击或右击复原</source>
        <translation>Zoomed: double-click or right-click to reset</translation>
    </message>
    <message>
        <source>开始 %1</source>
        <translation>Start %1</translation>
    </message>
    <message>
        <source>TQM5516 站 %1，%2 至 %3</source>
        <translation>TQM5516 station %1, %2 to %3</translation>
    </message>
    <message>
        <source>TQM5516，%1 至 %2</source>
        <translation>TQM5516, %1 to %2</translation>
    </message>
</context>
<context>
    <name>appinfo</name>
    <message>
        <source>TQM5516调试软件</source>
        <translation>TQM5516 Debug Tool</translation>
    </message>
    <message>
        <source>TQM5516 调试软件</source>
        <translation>TQM5516 Debug Tool</translation>
    </message>
</context>
<context>
    <name>assign</name>
    <message>
        <source>新站地址必须是 1 到 247</source>
        <translation>The new station must be 1 to 247</translation>
    </message>
    <message>
        <source>不能写入这个波特率: 写入后无法再连接模块 (可选 1200 到 115200, 43000 除外)</source>
        <translation>This rate cannot be written: the module could not be reached afterwards (1200 to 115200, not 43000)</translation>
    </message>
    <message>
        <source>校验必须是 NONE, ODD 或 EVEN</source>
        <translation>Parity must be NONE, ODD or EVEN</translation>
    </message>
    <message>
        <source>停止位必须是 1 或 2 (PC 端不支持 1.5 位)</source>
        <translation>Stop bits must be 1 or 2 (a PC port cannot send 1.5)</translation>
    </message>
    <message>
        <source>网络串口服务器的线路: 波特率, 校验和停止位由服务器设置, 只能写入站地址</source>
        <translation>Network serial server: its own settings decide rate, parity and stop bits; only the station can be written</translation>
    </message>
    <message>
        <source>%1 bit/s, 校验 %2, 停止位 %3</source>
        <translation>%1 bit/s, parity %2, stop bits %3</translation>
    </message>
    <message>
        <source>在站地址 0 查找模块</source>
        <translation>Look for the module at station 0</translation>
    </message>
    <message>
        <source>查找端口和波特率</source>
        <translation>Search port and rate</translation>
    </message>
    <message>
        <source>写入站地址 %1</source>
        <translation>Write station %1</translation>
    </message>
    <message>
        <source>写入波特率 %1</source>
        <translation>Write rate %1</translation>
    </message>
    <message>
        <source>写入校验 %1</source>
        <translation>Write parity %1</translation>
    </message>
    <message>
        <source>写入停止位 %1</source>
        <translation>Write stop bits %1</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart module</translation>
    </message>
    <message>
        <source>按新设置打开串口</source>
        <translation>Open the port at the new settings</translation>
    </message>
    <message>
        <source>在站地址 %1 读取 ID</source>
        <translation>Read the ID at station %1</translation>
    </message>
    <message>
        <source>无应答 (重启中, 正常)</source>
        <translation>no reply (restarting, as expected)</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>done</translation>
    </message>
    <message>
        <source>没有找到</source>
        <translation>not found</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>线上不止一个模块: 新模块请单独接线</source>
        <translation>More than one module on the line: connect the new module alone</translation>
    </message>
    <message>
        <source>应答不符</source>
        <translation>reply does not match</translation>
    </message>
    <message>
        <source>站地址 %1</source>
        <translation>station %1</translation>
    </message>
    <message>
        <source>波特率 %1</source>
        <translation>rate %1</translation>
    </message>
    <message>
        <source>校验 %1</source>
        <translation>parity %1</translation>
    </message>
    <message>
        <source>停止位 %1</source>
        <translation>stop bits %1</translation>
    </message>
    <message>
        <source>模块现在应在站地址 %1, %2 应答</source>
        <translation>The module should now answer at station %1, %2</translation>
    </message>
    <message>
        <source>模块 (ID %1) 已设为站地址 %2, %3</source>
        <translation>Module (ID %1) set to station %2, %3</translation>
    </message>
    <message>
        <source>没有找到模块: 站地址 0 和端口波特率查找都无应答</source>
        <translation>No module found: no reply at station 0, nor to the port and rate search</translation>
    </message>
    <message>
        <source>没有找到模块: 站地址 0 无应答</source>
        <translation>No module found: no reply at station 0</translation>
    </message>
    <message>
        <source>模块没有确认: %1</source>
        <translation>The module did not confirm: %1</translation>
    </message>
    <message>
        <source>模块没有确认: %1. 已写入: %2 (重启后生效)</source>
        <translation>The module did not confirm: %1. Written: %2 (takes effect at a restart)</translation>
    </message>
    <message>
        <source>模块重启后没有在新站地址应答. 已写入: %1. %2</source>
        <translation>The module did not answer at its new station after the restart. Written: %1. %2</translation>
    </message>
    <message>
        <source>串口无法按新设置打开: %1. %2</source>
        <translation>The port does not open at the new settings: %1. %2</translation>
    </message>
    <message>
        <source>串口已关闭或断开</source>
        <translation>The port was closed or went away</translation>
    </message>
    <message>
        <source>串口已关闭或断开. 已写入: %1. %2</source>
        <translation>The port was closed or went away. Written: %1. %2</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>已取消. 已写入: %1 (重启后生效)</source>
        <translation>Cancelled. Written: %1 (takes effect at a restart)</translation>
    </message>
</context>
<context>
    <name>base</name>
    <message>
        <source>文件太大（%1 字节，最多 %2 字节）</source>
        <translation>file too large (%1 bytes, at most %2)</translation>
    </message>
    <message>
        <source>写入未完成</source>
        <translation>write incomplete</translation>
    </message>
    <message>
        <source>没有程序在读取这个管道</source>
        <translation>no program is reading this pipe</translation>
    </message>
    <message>
        <source>这是一个文件夹，不是文件</source>
        <translation>this is a folder, not a file</translation>
    </message>
    <message>
        <source>这是一个字符设备，不是普通文件</source>
        <translation>this is a character device, not a regular file</translation>
    </message>
    <message>
        <source>这是一个管道(FIFO)，不是普通文件</source>
        <translation>this is a pipe (FIFO), not a regular file</translation>
    </message>
    <message>
        <source>这是一个块设备，不是普通文件</source>
        <translation>this is a block device, not a regular file</translation>
    </message>
    <message>
        <source>这是一个套接字，不是普通文件</source>
        <translation>this is a socket, not a regular file</translation>
    </message>
    <message>
        <source>这不是普通文件</source>
        <translation>this is not a regular file</translation>
    </message>
    <message>
        <source>找不到程序模块 %1 (应在 %2)</source>
        <translation>Program module %1 not found (looked in %2)</translation>
    </message>
    <message>
        <source>无法加载程序模块 %1: %2</source>
        <translation>Cannot load program module %1: %2</translation>
    </message>
    <message>
        <source>程序模块 %1 缺少 %2, 与本程序版本不符</source>
        <translation>Program module %1 lacks %2: it does not match this program&apos;s version</translation>
    </message>
</context>
<context>
    <name>calibration</name>
    <message>
        <source>读数不稳定: 波动 %1 ℃, 超过 %2 ℃. 请等温度稳定后再测量</source>
        <translation>Readings unstable: spread %1 °C, over %2 °C. Wait for a steady temperature and measure again</translation>
    </message>
    <message>
        <source>所需的偏移超出 %1 到 %2 (0.01 ℃) 的范围: 不写入</source>
        <translation>The offset needed is outside %1 to %2 (0.01 °C): not written</translation>
    </message>
    <message>
        <source>传感器故障 (开路): 无法校准</source>
        <translation>Sensor fault (open): cannot calibrate</translation>
    </message>
    <message>
        <source>读取失败: %1</source>
        <translation>Read failed: %1</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>校准完成: 平均值 %1 ℃, 与参考温度相差 %2 ℃ (允许 %3 ℃)</source>
        <translation>Calibrated: mean %1 °C, %2 °C from the reference (%3 °C allowed)</translation>
    </message>
    <message>
        <source>平均值 %1 ℃, 与参考温度仍相差 %2 ℃ (超过 %3 ℃)</source>
        <translation>Mean %1 °C, still %2 °C from the reference (over %3 °C)</translation>
    </message>
    <message>
        <source>平均值 %1 ℃ 离参考温度更远了: 模块没有按预期加上偏移. 可以恢复原偏移 %2</source>
        <translation>Mean %1 °C moved away from the reference: the module does not add the offset as assumed. The old offset %2 can be restored</translation>
    </message>
    <message>
        <source>已取消 (新偏移已写入)</source>
        <translation>Cancelled (new offset written)</translation>
    </message>
    <message>
        <source>写入失败: %1</source>
        <translation>Write failed: %1</translation>
    </message>
    <message>
        <source>回读的偏移 %1 与写入的 %2 不同</source>
        <translation>Offset read back %1 differs from %2 written</translation>
    </message>
    <message>
        <source>传感器故障 (开路): 无法校验</source>
        <translation>Sensor fault (open): cannot check</translation>
    </message>
    <message>
        <source>新偏移已写入, 但校验读取失败: %1</source>
        <translation>New offset written, but the check read failed: %1</translation>
    </message>
</context>
<context>
    <name>cli</name>
    <message>
        <source>串口: COM 号 (COM3) 或设备路径 (/dev/ttyUSB0)。</source>
        <translation>Port: COM number (COM3) or device path (/dev/ttyUSB0).</translation>
    </message>
    <message>
        <source>电脑串口波特率 (默认 9600)。</source>
        <translation>Baud rate of the PC port (default 9600).</translation>
    </message>
    <message>
        <source>校验: none, even 或 odd (默认 none)。</source>
        <translation>Parity: none, even or odd (default none).</translation>
    </message>
    <message>
        <source>停止位: 1 或 2 (默认 1)。</source>
        <translation>Stop bits: 1 or 2 (default 1).</translation>
    </message>
    <message>
        <source>模块站地址 0 到 255 (默认 1; 0 为所有模块)。</source>
        <translation>Station address of the module, 0 to 255 (default 1; 0 reaches every module).</translation>
    </message>
    <message>
        <source>应答超时的余量, 毫秒 (默认取设置 Line/ReplyMarginMs, 否则 500)。</source>
        <translation>Margin of the reply timeout in milliseconds (default: the setting Line/ReplyMarginMs, else 500).</translation>
    </message>
    <message>
        <source>每个结果输出一行 JSON 对象 (供脚本使用)。</source>
        <translation>One JSON object per result and line (for scripts).</translation>
    </message>
    <message>
        <source>apply: 也写入站地址、波特率、校验和停止位。</source>
        <translation>apply: also write station address, baud rate, parity and stop bits.</translation>
    </message>
    <message>
        <source>poll: 周期, 秒 (默认 1)。</source>
        <translation>poll: period in seconds (default 1).</translation>
    </message>
    <message>
        <source>poll: 次数 (默认不限, Ctrl+C 结束)。</source>
        <translation>poll: number of cycles (default: no end; Ctrl+C ends).</translation>
    </message>
    <message>
        <source>poll: 同时写入 CSV 文件。</source>
        <translation>poll: also write a CSV file.</translation>
    </message>
    <message>
        <source>scan: 起始站地址 (默认 1)。</source>
        <translation>scan: first station address (default 1).</translation>
    </message>
    <message>
        <source>TQM5516 八通道温度模块的命令行工具。</source>
        <translation>Command-line tool for the TQM5516 eight-channel temperature module.</translation>
    </message>
    <message>
        <source>见下面的命令。</source>
        <translation>See the commands below.</translation>
    </message>
    <message>
        <source>用法:</source>
        <translation>Usage:</translation>
    </message>
    <message>
        <source>[选项]</source>
        <translation>[options]</translation>
    </message>
    <message>
        <source>选项:</source>
        <translation>Options:</translation>
    </message>
    <message>
        <source>参数:</source>
        <translation>Arguments:</translation>
    </message>
    <message>
        <source>显示本帮助。</source>
        <translation>Show this help.</translation>
    </message>
    <message>
        <source>显示本帮助及 Qt 选项。</source>
        <translation>Show this help and the Qt options.</translation>
    </message>
    <message>
        <source>显示版本。</source>
        <translation>Show the version.</translation>
    </message>
    <message>
        <source>--%1 必须是 %2 到 %3 之间的整数, 不是 &apos;%4&apos;</source>
        <translation>--%1 must be a whole number from %2 to %3, not &apos;%4&apos;</translation>
    </message>
    <message>
        <source>%1 是模块参数, 不带通道 (&apos;%2&apos;)</source>
        <translation>%1 is a module setting and takes no channel (&apos;%2&apos;)</translation>
    </message>
    <message>
        <source>未知参数 &apos;%1&apos;, 可用: %2</source>
        <translation>unknown parameter &apos;%1&apos;; known: %2</translation>
    </message>
    <message>
        <source>--port 需要 COM 号或设备路径</source>
        <translation>--port needs a COM number or a device path</translation>
    </message>
    <message>
        <source>本软件不支持波特率 %1, 可用: %2</source>
        <translation>this tool does not support %1 bit/s; supported: %2</translation>
    </message>
    <message>
        <source>--parity 必须是 none, even 或 odd, 不是 &apos;%1&apos;</source>
        <translation>--parity must be none, even or odd, not &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--stop 必须是 1 或 2, 不是 &apos;%1&apos;</source>
        <translation>--stop must be 1 or 2, not &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--station: %1, 不是 &apos;%2&apos;</source>
        <translation>--station: %1, not &apos;%2&apos;</translation>
    </message>
    <message>
        <source>未知命令 &apos;%1&apos;</source>
        <translation>unknown command &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--%1 只用于 %2 命令</source>
        <translation>--%1 is only for the command %2</translation>
    </message>
    <message>
        <source>用法: %1</source>
        <translation>usage: %1</translation>
    </message>
    <message>
        <source>波特率 %1 电脑串口无法使用, 写入后将无法与模块通信</source>
        <translation>%1 bit/s does not work on a PC port: after writing it the module could not be reached</translation>
    </message>
    <message>
        <source>--period 必须是 0.1 到 86400 之间的秒数, 不是 &apos;%1&apos;</source>
        <translation>--period must be seconds from 0.1 to 86400, not &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--csv 需要文件名</source>
        <translation>--csv needs a file name</translation>
    </message>
    <message>
        <source>--from %1 大于 --to %2</source>
        <translation>--from %1 is above --to %2</translation>
    </message>
    <message>
        <source>%1 命令需要 --port COMn 或 --port 设备路径</source>
        <translation>the command %1 needs --port COMn or --port DEVICE</translation>
    </message>
    <message>
        <source>%1: COM 号必须是 1 到 %2</source>
        <translation>%1: the COM number must be 1 to %2</translation>
    </message>
    <message>
        <source>COM%1 没有对应的串口设备 (见设置 [Ports] 或 ports 命令)</source>
        <translation>COM%1 names no serial device (see the settings [Ports] or the command ports)</translation>
    </message>
    <message>
        <source>串口 %1 打开失败: </source>
        <translation>port %1 did not open: </translation>
    </message>
    <message>
        <source>本软件不支持波特率 %1</source>
        <translation>this tool does not support %1 bit/s</translation>
    </message>
    <message>
        <source> 系统原因: </source>
        <translation> system reason: </translation>
    </message>
    <message>
        <source>无法安装信号处理: </source>
        <translation>cannot install the signal handlers: </translation>
    </message>
    <message>
        <source>站 %1 不接受整块读取, 改为每次读取一个寄存器</source>
        <translation>station %1 refuses block reads; reading one register at a time</translation>
    </message>
    <message>
        <source>串口 %1 已断开%2</source>
        <translation>port %1 was lost%2</translation>
    </message>
    <message>
        <source>%1: 模块回答异常 %2 (%3)</source>
        <translation>%1: the module answered exception %2 (%3)</translation>
    </message>
    <message>
        <source>%1: 无应答 (站 %2, %3, 等待 %4 ms)</source>
        <translation>%1: no reply (station %2, %3, waited %4 ms)</translation>
    </message>
    <message>
        <source>%1: 串口 %2 已关闭</source>
        <translation>%1: port %2 closed</translation>
    </message>
    <message>
        <source>读取 CH1..CH8 %1: %2 (站 %3, %4)</source>
        <translation>read CH1..CH8 %1: %2 (station %3, %4)</translation>
    </message>
    <message>
        <source>读取 %1 %2</source>
        <translation>read %1 %2</translation>
    </message>
    <message>
        <source>读取%1</source>
        <translation>read %1</translation>
    </message>
    <message>
        <source>: 应答错误 (长度不符)</source>
        <translation>: bad reply (wrong length)</translation>
    </message>
    <message>
        <source>写入 CH1..CH8 %1</source>
        <translation>write CH1..CH8 %1</translation>
    </message>
    <message>
        <source>: 应答与请求不符, 未核对</source>
        <translation>: the reply does not match the request, not checked</translation>
    </message>
    <message>
        <source>CH1..CH8 %1 %2 已写入</source>
        <translation>CH1..CH8 %1 %2 written</translation>
    </message>
    <message>
        <source>重启模块后生效 (restart)</source>
        <translation>applies after a restart (restart)</translation>
    </message>
    <message>
        <source>写入 %1 %2</source>
        <translation>write %1 %2</translation>
    </message>
    <message>
        <source>写入%1</source>
        <translation>write %1</translation>
    </message>
    <message>
        <source>: 回显与写入的值不符</source>
        <translation>: the echo differs from the value written</translation>
    </message>
    <message>
        <source>%1 %2 已写入</source>
        <translation>%1 %2 written</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>模块已重启</source>
        <translation>module restarted</translation>
    </message>
    <message>
        <source>复位只在模块上电后 2 秒内有效</source>
        <translation>a reset works only within 2 s after the module powers up</translation>
    </message>
    <message>
        <source>复位成功</source>
        <translation>Reset done</translation>
    </message>
    <message>
        <source>通信参数复位: 回显与复位命令不符; </source>
        <translation>line settings reset: the echo differs from the reset command; </translation>
    </message>
    <message>
        <source>通信参数复位 (%1)</source>
        <translation>line settings reset (%1)</translation>
    </message>
    <message>
        <source>可以打开</source>
        <translation>opens</translation>
    </message>
    <message>
        <source>不能打开: </source>
        <translation>does not open: </translation>
    </message>
    <message>
        <source>没有串口</source>
        <translation>no serial port</translation>
    </message>
    <message>
        <source>第 %1 次: %2 (站 %3)</source>
        <translation>cycle %1: %2 (station %3)</translation>
    </message>
    <message>
        <source>%1 次中 %2 次无应答</source>
        <translation>%2 of %1 cycles without reply</translation>
    </message>
    <message>
        <source>%1 次都无应答 (站 %2, %3)</source>
        <translation>no reply in all %1 cycles (station %2, %3)</translation>
    </message>
    <message>
        <source>扫描中串口 %1 已关闭</source>
        <translation>port %1 closed during the scan</translation>
    </message>
    <message>
        <source>扫描站 %1 到 %2 (每站等待 %3 ms) ...</source>
        <translation>scanning stations %1 to %2 (%3 ms per station) ...</translation>
    </message>
    <message>
        <source>站 %1</source>
        <translation>station %1</translation>
    </message>
    <message>
        <source>: 回答异常 %1 (%2)</source>
        <translation>: exception %1 (%2)</translation>
    </message>
    <message>
        <source>, 波特率 %1, 校验 %2, 停止位 %3, 模块温度 %4</source>
        <translation>, baud rate %1, parity %2, stop bits %3, module temperature %4</translation>
    </message>
    <message>
        <source>站 %1 到 %2 都无应答 (%3, %4 bit/s)</source>
        <translation>no reply from stations %1 to %2 (%3, %4 bit/s)</translation>
    </message>
    <message>
        <source>%1 %2 %3 bit/s, 站 %4</source>
        <translation>%1 %2 %3 bit/s, station %4</translation>
    </message>
    <message>
        <source>COM1 到 COM%1 的各个波特率都无应答</source>
        <translation>no reply on COM1 to COM%1 at any rate</translation>
    </message>
    <message>
        <source>%1 的各个波特率都无应答</source>
        <translation>no reply on %1 at any rate</translation>
    </message>
    <message>
        <source>查找串口和波特率 ...</source>
        <translation>searching ports and rates ...</translation>
    </message>
    <message>
        <source>无法读取配置文件 %1: %2</source>
        <translation>cannot read the profile %1: %2</translation>
    </message>
    <message>
        <source>配置文件 %1 无效: %2</source>
        <translation>the profile %1 is not valid: %2</translation>
    </message>
    <message>
        <source>配置文件 %1: %2</source>
        <translation>profile %1: %2</translation>
    </message>
    <message>
        <source>%1: %2 (站 %3, %4)</source>
        <translation>%1: %2 (station %3, %4)</translation>
    </message>
    <message>
        <source>无法写入配置文件 %1: %2</source>
        <translation>cannot write the profile %1: %2</translation>
    </message>
    <message>
        <source>读取模块配置</source>
        <translation>read the module configuration</translation>
    </message>
    <message>
        <source>模块配置无法存为配置文件: </source>
        <translation>the module configuration cannot be saved as a profile: </translation>
    </message>
    <message>
        <source>写入配置文件 %1 失败: %2</source>
        <translation>writing the profile %1 failed: %2</translation>
    </message>
    <message>
        <source>模块配置已保存到 %1</source>
        <translation>module configuration saved to %1</translation>
    </message>
    <message>
        <source>%1: 文件 %2, 模块 %3</source>
        <translation>%1: file %2, module %3</translation>
    </message>
    <message>
        <source>未读到</source>
        <translation>not read</translation>
    </message>
    <message>
        <source>模块与配置文件 %1 一致</source>
        <translation>the module matches the profile %1</translation>
    </message>
    <message>
        <source>写入 %1</source>
        <translation>write %1</translation>
    </message>
    <message>
        <source>站 %1 不接受整块写入, 改为每次写入一个寄存器</source>
        <translation>station %1 refuses block writes; writing one register at a time</translation>
    </message>
    <message>
        <source>: 应答与请求不符</source>
        <translation>: the reply does not match the request</translation>
    </message>
    <message>
        <source>回读校验</source>
        <translation>read-back check</translation>
    </message>
    <message>
        <source>%1: 写入 %2, 回读 %3</source>
        <translation>%1: written %2, read back %3</translation>
    </message>
    <message>
        <source>%1 项回读与写入不符</source>
        <translation>%1 read back differently from what was written</translation>
    </message>
    <message>
        <source>已写入并校验 %1 项</source>
        <translation>%1 written and verified</translation>
    </message>
    <message>
        <source>通信参数重启模块后生效 (restart)</source>
        <translation>the line settings apply after a restart (restart)</translation>
    </message>
    <message>
        <source>重启命令</source>
        <translation>restart command</translation>
    </message>
    <message>
        <source>通信参数复位命令</source>
        <translation>line settings reset command</translation>
    </message>
    <message>
        <source>收到 %1, 已停止, 不再发送</source>
        <translation>%1 received: stopped, nothing more is sent</translation>
    </message>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>已写入: %1</source>
        <translation>written: %1</translation>
    </message>
    <message>
        <source>已发出, 未得到应答 (不确定是否写入): %1</source>
        <translation>sent without a reply (written or not is unknown): %1</translation>
    </message>
    <message>
        <source>未写入: %1</source>
        <translation>not written: %1</translation>
    </message>
    <message>
        <source>写入标准输出失败: %1</source>
        <translation>writing to standard output failed: %1</translation>
    </message>
    <message>
        <source>通信参数复位: 模块回答异常 %1 (%2): %3</source>
        <translation>line settings reset: the module answered exception %1 (%2): %3</translation>
    </message>
    <message>
        <source>%1: 无应答, 只收到适配器回显 (站 %2, %3, 等待 %4 ms)</source>
        <translation>%1: no reply, only the adapter&apos;s echo (station %2, %3, waited %4 ms)</translation>
    </message>
    <message>
        <source>多个模块回答: 请用扫描站地址</source>
        <translation>Several modules answered: scan the stations</translation>
    </message>
    <message>
        <source>%1: 多个模块同时回答站地址 0 (%2): 请用 scan 查找各站, 再用 --station 指定</source>
        <translation>%1: several modules answer station 0 at once (%2): find them with scan, then give --station</translation>
    </message>
    <message>
        <source>%1 %2 %3 bit/s: %4</source>
        <translation>%1 %2 %3 bit/s: %4</translation>
    </message>
    <message>
        <source>%1: %2 (站 %3, %4, %5)</source>
        <translation>%1: %2 (station %3, %4, %5)</translation>
    </message>
    <message>
        <source>%1: %2, 站 %3</source>
        <translation>%1: %2, station %3</translation>
    </message>
    <message numerus="yes">
        <source>模块与配置文件 %1 有 %n 处不同</source>
        <translation>
            <numerusform>the module differs from the profile %1 in %n place</numerusform>
            <numerusform>the module differs from the profile %1 in %n places</numerusform>
        </translation>
    </message>
    <message>
        <source>在 %1 查找单独接线的新模块 (站地址 0, %2) ...</source>
        <translation>Looking for a new module alone on %1 (station 0, %2) ...</translation>
    </message>
    <message>
        <source>CH%1 读数 %2/%3: %4 ℃</source>
        <translation>CH%1 reading %2/%3: %4 °C</translation>
    </message>
    <message>
        <source>读取 CH%1</source>
        <translation>reading CH%1</translation>
    </message>
    <message>
        <source>平均值 %1 ℃, 波动 %2 ℃; 偏移 %3 -&gt; %4 (0.01 ℃)</source>
        <translation>mean %1 °C, spread %2 °C; offset %3 -&gt; %4 (0.01 °C)</translation>
    </message>
    <message>
        <source>CH%1 偏移 %2</source>
        <translation>CH%1 offset %2</translation>
    </message>
    <message>
        <source>恢复原偏移: write offset %1 %2</source>
        <translation>To restore the old offset: write offset %1 %2</translation>
    </message>
    <message>
        <source>scan: 结束站地址 (默认 247); assign: 新站地址 1 到 247。</source>
        <translation>scan: last station address (default 247); assign: the new station, 1 to 247.</translation>
    </message>
    <message>
        <source>calibrate: 参考温度, 摄氏度。</source>
        <translation>calibrate: reference temperature, degrees Celsius.</translation>
    </message>
    <message>
        <source>calibrate: 读取次数 (默认 10, 每秒一次)。</source>
        <translation>calibrate: number of readings (default 10, one a second).</translation>
    </message>
    <message>
        <source>缺少命令 (read, write, restart, reset, dump, apply, compare, poll, scan, detect, ports, assign, calibrate)</source>
        <translation>no command (read, write, restart, reset, dump, apply, compare, poll, scan, detect, ports, assign, calibrate)</translation>
    </message>
    <message>
        <source>assign 需要 --to N (新站地址 1 到 247)</source>
        <translation>assign needs --to N (the new station, 1 to 247)</translation>
    </message>
    <message>
        <source>模块没有波特率 %1</source>
        <translation>the module has no rate %1</translation>
    </message>
    <message>
        <source>calibrate 需要 --reference T (参考温度, 摄氏度)</source>
        <translation>calibrate needs --reference T (reference temperature, degrees Celsius)</translation>
    </message>
    <message>
        <source>--reference 必须是 -300 到 2000 之间的温度, 不是 &apos;%1&apos;</source>
        <translation>--reference must be a temperature from -300 to 2000, not &apos;%1&apos;</translation>
    </message>
    <message>
        <source>网络线路已断开, 正在重新连接</source>
        <translation>network line lost, reconnecting</translation>
    </message>
    <message>
        <source>网络线路已重新连接</source>
        <translation>Network line reconnected</translation>
    </message>
    <message>
        <source>写入 %1 个站 (%2), 不写通信参数</source>
        <translation>Writing %1 stations (%2), no line settings</translation>
    </message>
    <message>
        <source>站 %1: %2</source>
        <translation>Station %1: %2</translation>
    </message>
    <message>
        <source> (%1 项)</source>
        <translation> (%1 values)</translation>
    </message>
    <message>
        <source>%1 个站: %2 个已写入并校验, %3 个未通过, %4 个无应答, %5 个未进行</source>
        <translation>%1 stations: %2 written and verified, %3 failed, %4 no reply, %5 not done</translation>
    </message>
    <message>
        <source>批量写入记录</source>
        <translation>Batch write record</translation>
    </message>
    <message>
        <source>写入记录 %1 失败: %2</source>
        <translation>Writing the record %1 failed: %2</translation>
    </message>
    <message>
        <source>记录已写入 %1</source>
        <translation>Record written to %1</translation>
    </message>
    <message>
        <source>apply --stations: 一个站未通过即停止。</source>
        <translation>apply --stations: stop at the first station that fails.</translation>
    </message>
    <message>
        <source>apply --stations: 调试记录, .pdf 或 .csv 文件。</source>
        <translation>apply --stations: commissioning record, a .pdf or .csv file.</translation>
    </message>
    <message>
        <source>apply --stations: 位号表, CSV (站地址,通道,位号)。</source>
        <translation>apply --stations: tags, a CSV of station,channel,tag.</translation>
    </message>
    <message>
        <source>--station 与 --stations 不能同时使用</source>
        <translation>--station and --stations cannot be used together</translation>
    </message>
    <message>
        <source>--with-line-settings 不能与 --stations 同用: 各站会得到同一个站地址</source>
        <translation>--with-line-settings cannot go with --stations: every station would get one address</translation>
    </message>
    <message>
        <source>--record 需要文件名</source>
        <translation>--record needs a file name</translation>
    </message>
    <message>
        <source>--tags 只用于 --record 的记录</source>
        <translation>--tags is only for the record of --record</translation>
    </message>
    <message>
        <source>--%1 只用于 apply --stations</source>
        <translation>--%1 is only for apply --stations</translation>
    </message>
    <message>
        <source>apply: 依次写入这些站 (例如 1-10,12), 不写通信参数; poll: 轮流读取这些站。</source>
        <translation>apply: write to each of these stations (e.g. 1-10,12), no line settings; poll: read them in turn.</translation>
    </message>
    <message>
        <source>poll: 不逐次输出, 只报告变化 (站无应答、恢复、MQTT 连接)。</source>
        <translation>poll: no row per cycle; tell changes only (silent station, its return, MQTT link).</translation>
    </message>
    <message>
        <source>poll: 从文件读取选项, 每行 &quot;名称 = 值&quot; (例如 port = COM1)。</source>
        <translation>poll: read options from a file, one &quot;name = value&quot; a line (e.g. port = COM1).</translation>
    </message>
    <message>
        <source>poll: 把每次的数值发布到 MQTT 服务器 (mqtt://主机[:端口]/前缀, mqtts://...)。</source>
        <translation>poll: publish each cycle to an MQTT broker (mqtt://HOST[:PORT]/PREFIX, mqtts://...).</translation>
    </message>
    <message>
        <source>poll --mqtt: 凭据文件, 第一行用户名, 第二行密码。</source>
        <translation>poll --mqtt: credentials file, user on line 1, password on line 2.</translation>
    </message>
    <message>
        <source>poll --mqtt: mqtts 信任的证书颁发机构 (PEM 文件)。</source>
        <translation>poll --mqtt: the authority mqtts trusts (PEM file).</translation>
    </message>
    <message>
        <source>poll --mqtt: 服务器不可用时的队列文件夹。</source>
        <translation>poll --mqtt: queue folder while the broker is away.</translation>
    </message>
    <message>
        <source>poll --mqtt: 队列上限, MB (默认取设置 Mqtt/QueueLimitMB, 否则 500)。</source>
        <translation>poll --mqtt: queue limit, MB (default: setting Mqtt/QueueLimitMB, else 500).</translation>
    </message>
    <message>
        <source>命令:
  read PARAM [CH...]          读取参数 (通道 1..8, 不写通道为全部八个)
  write PARAM VALUE [CH...]   写入参数
  restart                     重启模块 (写入的通信参数重启后生效)
  reset                       通信参数复位 (只在模块上电后 2 秒内有效)
  dump [FILE]                 把模块配置存为 JSON 文件 (不写 FILE 则输出)
  apply FILE                  把 JSON 文件的配置写入模块并回读核对
  apply FILE --stations LIST  把通道参数依次写入多个站, 逐站回读核对和回路检查
  compare FILE                比较模块配置和 JSON 文件
  poll                        周期读取八个通道的温度
  poll --stations LIST --mqtt URL  轮流读取多个站, 发布到 MQTT 服务器
  scan                        查找线上的站地址
  detect                      查找模块所在的串口和波特率
  ports                       列出 COM 号、设备以及能否打开
  assign --to N               给单独接线的新模块写入站地址 N (1..247); 同时给出的
                              --baud/--parity/--stop 是模块的新通信参数, 串口先按
                              出厂设置 9600 8N1 打开; 然后重启模块并在新地址核对 ID
  calibrate CH --reference T  按参考温度 T 校准通道 CH 的偏移 (--reads N 次读取)

参数 (PARAM): temperature resistance type enable k b offset station baud parity stop
  module-temperature id inputs
值 (VALUE): type PT100|PT1000|K|J|R|S|T|E|B|N|+-100mV|RES|NTC, enable on|off,
  k/b -32768..65535, offset -32768..32767 (0.01 度), station 0..65535,
  baud 1200 2400 4800 9600 19200 38400 57600 115200, parity none|odd|even, stop 1|1.5|2

退出码: 0 完成, 1 模块回答异常、多个模块同时回答、核对不符或比较有差异
  (assign: 线上不止一个模块; calibrate: 读数不稳定、偏移超出范围或校准后仍不符),
  2 用法或数值错误 (未发送), 3 串口打不开或已断开, 4 无应答或应答错误 (含线路噪声;
  assign: 没有找到模块或重启后没有在新地址应答),
  128+N 收到信号 N 后停止 (130 Ctrl+C, 143 SIGTERM)
</source>
        <translation>Commands:
  read PARAM [CH...]          read a parameter (channels 1..8; none given: all eight)
  write PARAM VALUE [CH...]   write a parameter
  restart                     restart the module (written line settings apply then)
  reset                       reset the line settings (only within 2 s after power-up)
  dump [FILE]                 save the module configuration as a JSON file (no FILE: print it)
  apply FILE                  write the JSON file&apos;s configuration into the module and check it
  apply FILE --stations LIST  write its channel settings to each station, each checked and loop-checked
  compare FILE                compare the module configuration with a JSON file
  poll                        read the eight channels&apos; temperatures periodically
  poll --stations LIST --mqtt URL  poll several stations in turn, publish to an MQTT broker
  scan                        find the station addresses on the line
  detect                      find the port and baud rate of the module
  ports                       list COM numbers, devices and whether they open
  assign --to N               give a new module alone on the line station N (1..247); with it,
                              --baud/--parity/--stop are the module&apos;s new line settings, and
                              the port opens at the factory settings 9600 8N1; then the module
                              is restarted and its ID checked at the new address
  calibrate CH --reference T  calibrate channel CH&apos;s offset against reference T (--reads N)

Parameters (PARAM): temperature resistance type enable k b offset station baud parity stop
  module-temperature id inputs
Values (VALUE): type PT100|PT1000|K|J|R|S|T|E|B|N|+-100mV|RES|NTC, enable on|off,
  k/b -32768..65535, offset -32768..32767 (0.01 degree), station 0..65535,
  baud 1200 2400 4800 9600 19200 38400 57600 115200, parity none|odd|even, stop 1|1.5|2

Exit codes: 0 done, 1 exception reply, several modules answered at once, check failed or
  compare found differences (assign: more than one module on the line; calibrate: unstable
  readings, offset out of range or still off after the write), 2 usage or value error (nothing
  sent), 3 port does not open or went away, 4 no reply or wrong reply (line noise included;
  assign: no module found, or none at the new address after the restart),
  128+N stopped by signal N (130 Ctrl+C, 143 SIGTERM)
</translation>
    </message>
    <message>
        <source>--csv 只用于一个站, 不能与 --stations 同用</source>
        <translation>--csv is for one station; not with --stations</translation>
    </message>
    <message>
        <source>--%1 只用于 poll --mqtt</source>
        <translation>--%1 is only for poll --mqtt</translation>
    </message>
    <message>
        <source>--%1 需要文件名</source>
        <translation>--%1 needs a file name</translation>
    </message>
    <message>
        <source>--mqtt-ca 只用于 mqtts:// 地址</source>
        <translation>--mqtt-ca is only for mqtts:// addresses</translation>
    </message>
    <message>
        <source>应为 &quot;名称 = 值&quot;, 不是 &apos;%1&apos;</source>
        <translation>expected &quot;name = value&quot;, not &apos;%1&apos;</translation>
    </message>
    <message>
        <source>%1 的值应为 true 或 false, 不是 &apos;%2&apos;</source>
        <translation>%1 takes true or false, not &apos;%2&apos;</translation>
    </message>
    <message>
        <source>未知名称 &apos;%1&apos;, 可用: %2</source>
        <translation>unknown name &apos;%1&apos;; known: %2</translation>
    </message>
    <message>
        <source>站 %1: %2 (第 %3 次起)</source>
        <translation>Station %1: %2 (from cycle %3)</translation>
    </message>
    <message>
        <source>站 %1: 又有应答 (第 %2 次)</source>
        <translation>Station %1: answers again (cycle %2)</translation>
    </message>
    <message>
        <source> 站 %1</source>
        <translation> station %1</translation>
    </message>
    <message>
        <source>MQTT: %1 个周期留在队列中, 下次运行时发送</source>
        <translation>MQTT: %1 cycles stay queued for the next run</translation>
    </message>
    <message>
        <source>无法写入 PDF 记录 %1: %2</source>
        <translation>Cannot write the PDF record %1: %2</translation>
    </message>
</context>
<context>
    <name>detect</name>
    <message>
        <source>开始检测: COM-%1, 波特率 = %2</source>
        <translation>Detecting: COM-%1, baud rate = %2</translation>
    </message>
    <message>
        <source>完成检测: COM-%1, 波特率 = %2, %3</source>
        <translation>Checked: COM-%1, baud rate = %2, %3</translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>answered</translation>
    </message>
    <message>
        <source>通讯超时</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>收到: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>检测完成!</source>
        <translation>Detection finished!</translation>
    </message>
    <message>
        <source>站 %1 / %2, 已找到 %3</source>
        <translation>Station %1 / %2, %3 found</translation>
    </message>
    <message>
        <source>已用 %1</source>
        <translation>%1 elapsed</translation>
    </message>
    <message>
        <source>, 剩余约 %1</source>
        <translation>, about %1 left</translation>
    </message>
    <message>
        <source>站地址范围须在 %1 到 %2 之间</source>
        <translation>The station addresses must lie from %1 to %2</translation>
    </message>
    <message>
        <source>起始站地址不能大于结束站地址</source>
        <translation>The first station address cannot be above the last</translation>
    </message>
    <message>
        <source>等待余量须在 0 到 %1 ms 之间</source>
        <translation>The wait margin must lie from 0 to %1 ms</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The serial port is not open!</translation>
    </message>
    <message>
        <source>扫描正在进行</source>
        <translation>A scan is running</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>COM%1, %2 bit/s, 已找到 %3</source>
        <translation>COM%1, %2 bit/s, %3 found</translation>
    </message>
</context>
<context>
    <name>device</name>
    <message>
        <source>%1必须是%2到%3之间的整数%4</source>
        <translation>%1 must be a whole number from %2 to %3%4</translation>
    </message>
    <message>
        <source>K值</source>
        <translation>K</translation>
    </message>
    <message>
        <source>B值</source>
        <translation>B</translation>
    </message>
    <message>
        <source>偏移值</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>(单位为0.01℃, 例如 0.5℃ 输入 50)</source>
        <translation> (in 0.01 °C: type 50 for 0.5 °C)</translation>
    </message>
    <message>
        <source>要设置的站地址</source>
        <translation>The station address to set</translation>
    </message>
    <message>
        <source>复位成功</source>
        <translation>Reset done</translation>
    </message>
    <message>
        <source>请先选择通道</source>
        <translation>Choose a channel first</translation>
    </message>
    <message>
        <source>请先选择类型</source>
        <translation>Choose a type first</translation>
    </message>
    <message>
        <source>请先选择</source>
        <translation>Choose first</translation>
    </message>
    <message>
        <source>请输入参数</source>
        <translation>Enter a value</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>不支持</source>
        <translation>n/a</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>On</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>应答错误 (CRC 校验错)</source>
        <translation>Bad reply (CRC error)</translation>
    </message>
    <message>
        <source>应答错误 (功能码不符)</source>
        <translation>Bad reply (wrong function code)</translation>
    </message>
    <message>
        <source>应答错误 (长度不符)</source>
        <translation>Bad reply (wrong length)</translation>
    </message>
    <message>
        <source>应答错误</source>
        <translation>Bad reply</translation>
    </message>
    <message>
        <source>异常应答: %1</source>
        <translation>Exception reply: %1</translation>
    </message>
    <message>
        <source>实时温度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>电阻值</source>
        <translation>Resistance</translation>
    </message>
    <message>
        <source>传感器类型</source>
        <translation>Sensor type</translation>
    </message>
    <message>
        <source>使能</source>
        <translation>Enable</translation>
    </message>
    <message>
        <source>偏移量</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>B 值</source>
        <translation>B</translation>
    </message>
    <message>
        <source>K 值</source>
        <translation>K</translation>
    </message>
    <message>
        <source>开关量输入</source>
        <translation>Digital inputs</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation>Module temperature</translation>
    </message>
    <message>
        <source>模块 ID</source>
        <translation>Module ID</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>校验位</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>通讯复位</source>
        <translation>Line reset</translation>
    </message>
    <message>
        <source> ℃</source>
        <translation> °C</translation>
    </message>
    <message>
        <source>代码 %1</source>
        <translation>code %1</translation>
    </message>
    <message>
        <source>寄存器 %1</source>
        <translation>register %1</translation>
    </message>
    <message>
        <source>%1 至 %2 (%3 个寄存器)</source>
        <translation>%1 to %2 (%3 registers)</translation>
    </message>
    <message>
        <source>读 </source>
        <translation>read </translation>
    </message>
    <message>
        <source>写 %1 = %2</source>
        <translation>write %1 = %2</translation>
    </message>
    <message>
        <source>功能码 %1</source>
        <translation>function %1</translation>
    </message>
    <message>
        <source>应答错误 (来自站 %1)</source>
        <translation>Bad reply (from station %1)</translation>
    </message>
    <message>
        <source>应答错误 (回送不符)</source>
        <translation>Bad reply (echo differs)</translation>
    </message>
    <message>
        <source>已重启</source>
        <translation>restarted</translation>
    </message>
    <message>
        <source>已复位通讯参数</source>
        <translation>line settings reset</translation>
    </message>
    <message>
        <source>已写 </source>
        <translation>written </translation>
    </message>
    <message>
        <source>温度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>电阻</source>
        <translation>Resistance</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>数字输入</source>
        <translation>Digital inputs</translation>
    </message>
    <message>
        <source>类型必须是 %1 之一, 不是 &apos;%2&apos;</source>
        <translation>the type must be one of %1, not &apos;%2&apos;</translation>
    </message>
    <message>
        <source>使能必须是 on (开启) 或 off (关闭), 不是 &apos;%1&apos;</source>
        <translation>enable must be on or off, not &apos;%1&apos;</translation>
    </message>
    <message>
        <source>波特率 43000 电脑串口无法使用, 写入后将无法与模块通信</source>
        <translation>43000 bit/s does not work on a PC port: after writing it the module could not be reached</translation>
    </message>
    <message>
        <source>波特率必须是 %1 之一, 不是 &apos;%2&apos;</source>
        <translation>the baud rate must be one of %1, not &apos;%2&apos;</translation>
    </message>
    <message>
        <source>校验必须是 none, odd 或 even, 不是 &apos;%1&apos;</source>
        <translation>the parity must be none, odd or even, not &apos;%1&apos;</translation>
    </message>
    <message>
        <source>停止位必须是 1, 1.5 或 2, 不是 &apos;%1&apos;</source>
        <translation>the stop bits must be 1, 1.5 or 2, not &apos;%1&apos;</translation>
    </message>
    <message>
        <source>%1是只读参数, 不能写入</source>
        <translation>%1 is read-only and cannot be written</translation>
    </message>
    <message>
        <source>未知类型(%1)</source>
        <translation>unknown type (%1)</translation>
    </message>
    <message>
        <source>未知(%1)</source>
        <translation>unknown (%1)</translation>
    </message>
    <message>
        <source>通道必须是 1 到 %1 (或 CH1 到 CH%1), 不是 &apos;%2&apos;</source>
        <translation>the channel must be 1 to %1 (or CH1 to CH%1), not &apos;%2&apos;</translation>
    </message>
    <message>
        <source>波特率代码</source>
        <translation>Baud rate code</translation>
    </message>
    <message>
        <source>校验位代码</source>
        <translation>Parity code</translation>
    </message>
    <message>
        <source>停止位代码</source>
        <translation>Stop bits code</translation>
    </message>
    <message>
        <source>类型代码必须是传感器类型表中的代码（%1）</source>
        <translation>the type code must be one of the sensor table (%1)</translation>
    </message>
    <message>
        <source>%1 ℃ (%2)</source>
        <translation>%1 °C (%2)</translation>
    </message>
    <message>
        <source>使能必须是0（关闭）或1（开启）</source>
        <translation>enable must be 0 (off) or 1 (on)</translation>
    </message>
    <message>
        <source>%1未读取</source>
        <translation>%1 not read</translation>
    </message>
    <message>
        <source>%1的值%2不能存入配置文件：%3</source>
        <translation>the value %2 of %1 cannot go into a profile: %3</translation>
    </message>
    <message>
        <source>%1有未知的键&quot;%2&quot;</source>
        <translation>%1 has an unknown key &quot;%2&quot;</translation>
    </message>
    <message>
        <source>%1缺少&quot;%2&quot;</source>
        <translation>%1 lacks &quot;%2&quot;</translation>
    </message>
    <message>
        <source>%1的&quot;enable&quot;必须是true或false</source>
        <translation>&quot;enable&quot; of %1 must be true or false</translation>
    </message>
    <message>
        <source>%1的&quot;%2&quot;必须是数字</source>
        <translation>&quot;%2&quot; of %1 must be a number</translation>
    </message>
    <message>
        <source>%1的&quot;%2&quot;：%3</source>
        <translation>&quot;%2&quot; of %1: %3</translation>
    </message>
    <message>
        <source>不是JSON文件：%1（第%2个字符）</source>
        <translation>not a JSON file: %1 (character %2)</translation>
    </message>
    <message>
        <source>不是TQM5516配置文件：JSON的最外层不是对象</source>
        <translation>not a TQM5516 profile: the JSON is not an object</translation>
    </message>
    <message>
        <source>不是TQM5516配置文件：&quot;format&quot;不是&quot;%1&quot;</source>
        <translation>not a TQM5516 profile: &quot;format&quot; is not &quot;%1&quot;</translation>
    </message>
    <message>
        <source>配置文件缺少版本号&quot;version&quot;</source>
        <translation>the profile lacks its &quot;version&quot;</translation>
    </message>
    <message>
        <source>配置文件版本%1不受支持（本工具读取版本%2）</source>
        <translation>profile version %1 is not supported (this tool reads version %2)</translation>
    </message>
    <message>
        <source>配置文件</source>
        <translation>profile</translation>
    </message>
    <message>
        <source>配置文件缺少保存时间&quot;saved&quot;</source>
        <translation>the profile lacks its time &quot;saved&quot;</translation>
    </message>
    <message>
        <source>保存时间&quot;saved&quot;不是ISO 8601日期时间：%1</source>
        <translation>the time &quot;saved&quot; is no ISO 8601 date and time: %1</translation>
    </message>
    <message>
        <source>配置文件缺少模块参数&quot;module&quot;</source>
        <translation>the profile lacks the module settings &quot;module&quot;</translation>
    </message>
    <message>
        <source>模块参数</source>
        <translation>module settings</translation>
    </message>
    <message>
        <source>配置文件缺少通道参数&quot;channels&quot;</source>
        <translation>the profile lacks the channel settings &quot;channels&quot;</translation>
    </message>
    <message>
        <source>通道参数必须正好有%1个通道，文件中有%2个</source>
        <translation>the channel settings must hold exactly %1 channels, the file has %2</translation>
    </message>
    <message>
        <source>通道参数第%1项</source>
        <translation>channel entry %1</translation>
    </message>
    <message>
        <source>%1不是对象</source>
        <translation>%1 is not an object</translation>
    </message>
    <message>
        <source>%1的&quot;ch&quot;必须是1到%2之间的整数</source>
        <translation>&quot;ch&quot; of %1 must be a whole number from 1 to %2</translation>
    </message>
    <message>
        <source>通道CH%1出现了两次</source>
        <translation>channel CH%1 appears twice</translation>
    </message>
    <message>
        <source>%1的类型名&quot;%2&quot;与类型代码%3（%4）不符</source>
        <translation>the type name &quot;%2&quot; of %1 does not match the type code %3 (%4)</translation>
    </message>
    <message>
        <source>波特率代码%1（%2）不能写入：写入后本工具无法以该波特率连接模块</source>
        <translation>baud rate code %1 (%2) cannot be written: this tool could not reach the module at that rate</translation>
    </message>
    <message>
        <source>未读取</source>
        <translation>not read</translation>
    </message>
    <message>
        <source>已校验</source>
        <translation>verified</translation>
    </message>
    <message>
        <source>模块ID</source>
        <translation>Module ID</translation>
    </message>
    <message>
        <source>日期时间</source>
        <translation>Date and time</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>参数</source>
        <translation>Parameter</translation>
    </message>
    <message>
        <source>值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>已校验：%1 项</source>
        <translation>Verified: %1</translation>
    </message>
    <message>
        <source>读取CH1..CH%1 %2</source>
        <translation>read CH1..CH%1 %2</translation>
    </message>
    <message>
        <source>读取模块参数</source>
        <translation>read the module settings</translation>
    </message>
    <message>
        <source>异常%1（%2）</source>
        <translation>exception %1 (%2)</translation>
    </message>
    <message>
        <source>无应答（等待%1 ms）</source>
        <translation>no reply (waited %1 ms)</translation>
    </message>
    <message>
        <source>写入已取消：%1，未读回，没有任何一项已校验</source>
        <translation>Write cancelled: %1, not read back, nothing verified</translation>
    </message>
    <message>
        <source>%1失败：%2</source>
        <translation>%1 failed: %2</translation>
    </message>
    <message>
        <source>串口已断开：%1</source>
        <translation>the port was lost: %1</translation>
    </message>
    <message>
        <source>写入%1</source>
        <translation>write %1</translation>
    </message>
    <message>
        <source>写入中断，串口已断开：%1。模块的值未能读回，没有任何一项已校验。</source>
        <translation>Write broken off, the port was lost: %1. The module’s values were not read back; nothing is verified.</translation>
    </message>
    <message>
        <source>模块拒绝了%1的值%2：%3。写入在此停止，%4。</source>
        <translation>The module refused the value %2 of %1: %3. Writing stopped there; %4.</translation>
    </message>
    <message>
        <source>写入%1时%2。写入在此停止，%3。</source>
        <translation>Writing %1: %2. Writing stopped there; %3.</translation>
    </message>
    <message>
        <source>尚未写入任何一项（共%1项）</source>
        <translation>nothing of %1 written yet</translation>
    </message>
    <message>
        <source>已写入%1项（共%2项），最后写入的是%3</source>
        <translation>%1 of %2 written, the last was %3</translation>
    </message>
    <message>
        <source>表中显示从模块读回的值。</source>
        <translation>The table shows the values read back from the module.</translation>
    </message>
    <message>
        <source>读回未完成（%1），只有读回的项已校验。</source>
        <translation>Read-back not finished (%1); only what was read back is verified.</translation>
    </message>
    <message>
        <source>写入完成，但</source>
        <translation>Write finished, but </translation>
    </message>
    <message>
        <source>无法写入%1：%2</source>
        <translation>%1 cannot be written: %2</translation>
    </message>
    <message>
        <source>配置文件中同一处的键&quot;%1&quot;出现了两次</source>
        <translation>the profile has the key &quot;%1&quot; twice in one place</translation>
    </message>
    <message>
        <source>站地址%1不能写入：模块的站地址必须是%2到%3之间的整数</source>
        <translation>station address %1 cannot be written: a module&apos;s address is a whole number from %2 to %3</translation>
    </message>
    <message>
        <source>只在模块上电后 2 秒内有效</source>
        <translation>valid only within 2 s after the module powers up</translation>
    </message>
    <message>
        <source>无应答，只收到适配器回显（等待%1 ms）</source>
        <translation>no reply, only the adapter&apos;s echo (waited %1 ms)</translation>
    </message>
    <message>
        <source>多个模块同时回答站地址 0</source>
        <translation>Several modules answer station 0 at once</translation>
    </message>
    <message>
        <source>CRC 校验错</source>
        <translation>CRC error</translation>
    </message>
    <message>
        <source>其他站的应答</source>
        <translation>from another station</translation>
    </message>
    <message>
        <source>功能码不符</source>
        <translation>wrong function code</translation>
    </message>
    <message>
        <source>长度不符</source>
        <translation>wrong length</translation>
    </message>
    <message>
        <source>应答错误 (%1)</source>
        <translation>Bad reply (%1)</translation>
    </message>
    <message>
        <source>串口已关闭</source>
        <translation>The port is closed</translation>
    </message>
    <message>
        <source>串口已断开</source>
        <translation>The port went away</translation>
    </message>
    <message>
        <source>未完成</source>
        <translation>Not finished</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>原始值</source>
        <translation>Raw value</translation>
    </message>
    <message>
        <source>校验</source>
        <comment>column of the cells verified</comment>
        <translation>Verified</translation>
    </message>
    <message>
        <source>模块</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>事务标识不符</source>
        <translation>wrong transaction ID</translation>
    </message>
    <message>
        <source>协议标识不是 0</source>
        <translation>protocol ID not 0</translation>
    </message>
    <message>
        <source>报文头长度不符</source>
        <translation>header length mismatch</translation>
    </message>
    <message>
        <source>无应答: %1</source>
        <translation>No reply: %1</translation>
    </message>
    <message>
        <source>无应答: 网关异常%1（%2）</source>
        <translation>No reply: gateway exception %1 (%2)</translation>
    </message>
    <message>
        <source>时区</source>
        <translation>UTC offset</translation>
    </message>
    <message>
        <source>现场</source>
        <translation>Site</translation>
    </message>
    <message>
        <source>机柜</source>
        <translation>Cabinet</translation>
    </message>
    <message>
        <source>操作人员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>软件版本</source>
        <translation>Tool version</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>开路</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>闭合</source>
        <translation>closed</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>open</translation>
    </message>
    <message>
        <source>不是UTF-8文本</source>
        <translation>not UTF-8 text</translation>
    </message>
    <message>
        <source>第%1行：%2</source>
        <translation>line %1: %2</translation>
    </message>
    <message>
        <source>引号未闭合</source>
        <translation>a quote is not closed</translation>
    </message>
    <message>
        <source>应为 站地址,通道,位号 三项，实有%1项</source>
        <translation>expected station,channel,tag, found %1 fields</translation>
    </message>
    <message>
        <source>站地址必须是1到247之间的整数</source>
        <translation>the station must be a whole number from 1 to 247</translation>
    </message>
    <message>
        <source>通道必须是1到8之间的整数</source>
        <translation>the channel must be a whole number from 1 to 8</translation>
    </message>
    <message>
        <source>位号为空</source>
        <translation>the tag is empty</translation>
    </message>
    <message>
        <source>位号长于%1个字符</source>
        <translation>the tag is longer than %1 characters</translation>
    </message>
    <message>
        <source>站%1 CH%2 的位号已在前面给出</source>
        <translation>station %1 CH%2 has a tag already</translation>
    </message>
    <message>
        <source>已写入并校验</source>
        <translation>Written and verified</translation>
    </message>
    <message>
        <source>读回不符</source>
        <translation>Differs</translation>
    </message>
    <message>
        <source>模块拒绝</source>
        <translation>Refused</translation>
    </message>
    <message>
        <source>未进行</source>
        <translation>Not done</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>位号</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>回路检查</source>
        <translation>Loop check</translation>
    </message>
    <message>
        <source>未进行回路检查</source>
        <translation>No loop check taken</translation>
    </message>
    <message>
        <source>温度(℃)</source>
        <translation>Temp. (°C)</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>回路状态</source>
        <translation>Loop state</translation>
    </message>
    <message>
        <source>调试人员签字：</source>
        <translation>Engineer’s signature:</translation>
    </message>
    <message>
        <source>客户签字：</source>
        <translation>Customer’s signature:</translation>
    </message>
    <message>
        <source>配置</source>
        <translation>Profile</translation>
    </message>
    <message>
        <source>已校验项</source>
        <translation>Verified</translation>
    </message>
    <message>
        <source>不符之处</source>
        <translation>Differences</translation>
    </message>
    <message>
        <source>CH%1 位号</source>
        <translation>CH%1 tag</translation>
    </message>
    <message>
        <source>CH%1 温度(℃)</source>
        <translation>CH%1 temp. (°C)</translation>
    </message>
    <message>
        <source>CH%1 电阻值</source>
        <translation>CH%1 resistance</translation>
    </message>
    <message>
        <source>CH%1 状态</source>
        <translation>CH%1 state</translation>
    </message>
    <message>
        <source>%1/%2 正常</source>
        <translation>%1/%2 OK</translation>
    </message>
    <message>
        <source>共%1个站：%2</source>
        <translation>%1 stations: %2</translation>
    </message>
    <message>
        <source>无法读取位号文件%1：%2</source>
        <translation>The tags file %1 cannot be read: %2</translation>
    </message>
    <message>
        <source>站地址列表为空，例如 1-10,12</source>
        <translation>The station list is empty; e.g. 1-10,12</translation>
    </message>
    <message>
        <source>站地址列表中的“%1”不是站地址或范围，例如 1-10,12</source>
        <translation>“%1” in the station list is no station or range; e.g. 1-10,12</translation>
    </message>
    <message>
        <source>站地址列表中的站地址必须是1到247，不是%1</source>
        <translation>Stations in the list must be 1 to 247, not %1</translation>
    </message>
    <message>
        <source>站地址列表中的范围%1-%2是倒着的</source>
        <translation>The range %1-%2 in the station list runs backwards</translation>
    </message>
    <message>
        <source>站地址列表中站%1出现了两次</source>
        <translation>Station %1 is in the list twice</translation>
    </message>
    <message>
        <source>站%1（%2/%3）：%4</source>
        <translation>Station %1 (%2/%3): %4</translation>
    </message>
    <message>
        <source>%1：写入%2，读回%3</source>
        <translation>%1: wrote %2, read back %3</translation>
    </message>
    <message>
        <source>站%1（%2/%3）：回路检查</source>
        <translation>Station %1 (%2/%3): loop check</translation>
    </message>
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>TQM5516 调试软件</source>
        <translation>TQM5516 DEBUG TOOL</translation>
    </message>
    <message>
        <source>通迅口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>不支持43000</source>
        <translation>43000 is not supported</translation>
    </message>
    <message>
        <source>PC端停止位不支持1.5位</source>
        <translation>The PC side does not support 1.5 stop bits</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation>Close the port first</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Detect</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>需要配置的设备的站地址，广播请用0</source>
        <translation>Station address of the module to configure; 0 reaches every module</translation>
    </message>
    <message>
        <source>通道选择</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>传感器与模拟量共用通道选择</source>
        <translation>Channel of the sensor and the analogue settings (shared)</translation>
    </message>
    <message>
        <source>在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1</source>
        <translation>Sent within 2 s after the module powers up, this resets baud rate, parity, stop bits and station address to 9600, 8 N 1, address 1</translation>
    </message>
    <message>
        <source>复位通信参数</source>
        <translation>Reset comms</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>实时温度(℃)</source>
        <translation>Temperature (°C)</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>电阻值</source>
        <translation>Resistance</translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation>Module temperature</translation>
    </message>
    <message>
        <source>VK61Q无此功能</source>
        <translation>The VK61Q lacks this function</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>随机ID，会重复</source>
        <translation>Random ID; it can repeat</translation>
    </message>
    <message>
        <source>温度修正需x100</source>
        <translation>Temperature correction times 100</translation>
    </message>
    <message>
        <source>偏移值设置(温度为0.01）</source>
        <translation>Offset (0.01 °C)</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>温度设置范围为(-10.00~10.00)</source>
        <translation>Range of the correction: -10.00 to 10.00 °C</translation>
    </message>
    <message>
        <source>K值设置</source>
        <translation>K value</translation>
    </message>
    <message>
        <source>set all CH</source>
        <translation>set all CH</translation>
    </message>
    <message>
        <source>B值设置</source>
        <translation>B value</translation>
    </message>
    <message>
        <source>站地址设置</source>
        <translation>Set station address</translation>
    </message>
    <message>
        <source>传感器类型设置</source>
        <translation>Sensor type</translation>
    </message>
    <message>
        <source>请选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>PC端不支持43000</source>
        <translation>The PC side does not support 43000</translation>
    </message>
    <message>
        <source>不支持</source>
        <translation>n/a</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>PC端不支持1.5，可使用2.0停止位测试</source>
        <translation>The PC side does not support 1.5; test with 2.0 stop bits</translation>
    </message>
    <message>
        <source>通道使能</source>
        <translation>Channel enable</translation>
    </message>
    <message>
        <source>关闭</source>
        <comment>channel state</comment>
        <translation>Off</translation>
    </message>
    <message>
        <source>开启</source>
        <comment>channel state</comment>
        <translation>On</translation>
    </message>
    <message>
        <source>IO输入</source>
        <translation>Digital inputs</translation>
    </message>
    <message>
        <source>本软件不支持43000波特率
</source>
        <translation>This tool does not support 43000 bit/s
</translation>
    </message>
    <message>
        <source>CLR</source>
        <translation>CLR</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>保存通信记录(&amp;S)…</source>
        <translation>&amp;Save traffic log…</translation>
    </message>
    <message>
        <source>监视全部通信(&amp;M)</source>
        <translation>&amp;Monitor all traffic</translation>
    </message>
    <message>
        <source>退出(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>工具(&amp;T)</source>
        <translation>&amp;Tools</translation>
    </message>
    <message>
        <source>实时监测(&amp;L)…</source>
        <translation>&amp;Live view…</translation>
    </message>
    <message>
        <source>模块配置(&amp;C)…</source>
        <translation>Module &amp;configuration…</translation>
    </message>
    <message>
        <source>查找模块(&amp;F)…</source>
        <translation>&amp;Find modules…</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>使用说明(&amp;U)</source>
        <translation>&amp;User guide</translation>
    </message>
    <message>
        <source>网站(&amp;W)</source>
        <translation>&amp;Website</translation>
    </message>
    <message>
        <source>关于(&amp;A)</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>请求 %1  应答 %2  无应答 %3  CRC错 %4  异常 %5  上次应答 %6</source>
        <translation>Req %1  Rep %2  None %3  CRC %4  Exc %5  Last %6</translation>
    </message>
    <message>
        <source>发送 (%1): </source>
        <translation>Sent (%1): </translation>
    </message>
    <message>
        <source>接收 (%1): </source>
        <translation>Received (%1): </translation>
    </message>
    <message>
        <source>迟到的应答 (%1), 已丢弃</source>
        <translation>Late reply (%1), dropped</translation>
    </message>
    <message>
        <source>站 %1 不接受多个寄存器的读取, 以后逐个读取</source>
        <translation>Station %1 refuses reads of several registers; reading one at a time from now on</translation>
    </message>
    <message>
        <source>无应答 (等待 %1 ms) (%2)</source>
        <translation>No reply (waited %1 ms) (%2)</translation>
    </message>
    <message>
        <source>基于 Qt %1</source>
        <translation>Built on Qt %1</translation>
    </message>
    <message>
        <source>许可: %1</source>
        <translation>Licence: %1</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>通信记录-%1.txt</source>
        <translation>traffic-%1.txt</translation>
    </message>
    <message>
        <source>保存通信记录</source>
        <translation>Save traffic log</translation>
    </message>
    <message>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>通信记录未能保存到 %1:</source>
        <translation>The traffic log was not saved to %1:</translation>
    </message>
    <message>
        <source>版权所有 © Halvern, 保留所有权利, Qt 按 LGPL v3 使用</source>
        <translation>Copyright © Halvern, all rights reserved; Qt is used under the LGPL v3</translation>
    </message>
    <message>
        <source>多个模块同时回答站地址 0</source>
        <translation>Several modules answer station 0 at once</translation>
    </message>
    <message>
        <source>多个模块同时回答站地址 0: 写入站 0 会写入线路上的每一个模块。</source>
        <translation>Several modules answer station 0 at once: a write to station 0 writes every module on the line.</translation>
    </message>
    <message>
        <source>仍要写入吗?</source>
        <translation>Write all the same?</translation>
    </message>
    <message>
        <source>通信记录(&amp;R)…</source>
        <translation>&amp;Traffic…</translation>
    </message>
    <message>
        <source>新模块(&amp;N)…</source>
        <translation>&amp;New module…</translation>
    </message>
    <message>
        <source>偏移校准(&amp;O)…</source>
        <translation>&amp;Offset calibration…</translation>
    </message>
    <message>
        <source>波特率列表中没有 %1</source>
        <translation>%1 is not in the rate list</translation>
    </message>
    <message>
        <source>串口打开失败</source>
        <translation>The port did not open</translation>
    </message>
    <message>
        <source>正在重新连接</source>
        <translation>Reconnecting</translation>
    </message>
    <message>
        <source>网络线路已重新连接</source>
        <translation>Network line reconnected</translation>
    </message>
</context>
<context>
    <name>frmSplash</name>
    <message>
        <source>版权信息</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>TQM5516 温度变送模块调试软件 Halvern</source>
        <translation>TQM5516 Temperature Transmitter Module Debug Tool Halvern</translation>
    </message>
</context>
<context>
    <name>languagemenu</name>
    <message>
        <source>下次启动时的语言: %1。</source>
        <translation>Language from the next start: %1.</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>System language</translation>
    </message>
    <message>
        <source>无法保存语言的选择: %1</source>
        <translation>The choice of language cannot be saved: %1</translation>
    </message>
    <message>
        <source>请检查该文件及其文件夹是否可写。</source>
        <translation>Check that the file and its folder are writable.</translation>
    </message>
    <message>
        <source>语言 / Language</source>
        <translation>Language</translation>
    </message>
</context>
<context>
    <name>modbus</name>
    <message>
        <source>非法功能码</source>
        <translation>illegal function</translation>
    </message>
    <message>
        <source>非法数据地址</source>
        <translation>illegal data address</translation>
    </message>
    <message>
        <source>非法数据值</source>
        <translation>illegal data value</translation>
    </message>
    <message>
        <source>从站设备故障</source>
        <translation>server device failure</translation>
    </message>
    <message>
        <source>已确认, 正在处理</source>
        <translation>acknowledged, processing</translation>
    </message>
    <message>
        <source>从站设备忙</source>
        <translation>server device busy</translation>
    </message>
    <message>
        <source>存储奇偶性差错</source>
        <translation>memory parity error</translation>
    </message>
    <message>
        <source>网关路径不可用</source>
        <translation>gateway path unavailable</translation>
    </message>
    <message>
        <source>网关目标设备无响应</source>
        <translation>gateway target device did not respond</translation>
    </message>
    <message>
        <source>未知异常</source>
        <translation>unknown exception</translation>
    </message>
    <message>
        <source>异常应答: 功能码 %1, 异常码 %2 (%3)</source>
        <translation>Exception reply: function %1, exception code %2 (%3)</translation>
    </message>
    <message>
        <source>  --  无应答 (等待 %1 ms)</source>
        <translation>  --  no reply (waited %1 ms)</translation>
    </message>
    <message>
        <source> (+%1 ms, 迟到)</source>
        <translation> (+%1 ms, late)</translation>
    </message>
    <message>
        <source> (迟到)</source>
        <translation> (late)</translation>
    </message>
    <message>
        <source>未确认 (可能只是适配器回显)</source>
        <translation>unconfirmed (may be only the adapter&apos;s echo)</translation>
    </message>
    <message>
        <source>线路有干扰: 收到 %1 字节, 不是应答</source>
        <translation>line noise: %1 bytes received, no reply</translation>
    </message>
    <message>
        <source>已丢弃 %1 字节</source>
        <translation>%1 bytes dropped</translation>
    </message>
    <message>
        <source>无应答 (等待 %1 ms)</source>
        <translation>No reply (waited %1 ms)</translation>
    </message>
    <message>
        <source>网关可能把站地址 0 当作广播而不转回应答, 请使用模块的站地址</source>
        <translation>The gateway may take station 0 as a broadcast and pass no reply: use the module&apos;s station address</translation>
    </message>
</context>
<context>
    <name>publish</name>
    <message>
        <source>不是 MQTT 服务器地址: &apos;%1&apos; (应为 mqtt://主机[:端口]/前缀 或 mqtts://...)</source>
        <translation>not an MQTT broker address: &apos;%1&apos; (mqtt://HOST[:PORT]/PREFIX or mqtts://...)</translation>
    </message>
    <message>
        <source>用户名和密码不能写在地址里, 请用 --mqtt-credentials 文件</source>
        <translation>no user or password in the address: use a --mqtt-credentials file</translation>
    </message>
    <message>
        <source>MQTT 地址不能带 ? 或 #: &apos;%1&apos;</source>
        <translation>an MQTT address takes no ? or #: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>MQTT 端口应为 1..65535: &apos;%1&apos;</source>
        <translation>the MQTT port must be 1..65535: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>MQTT 地址需要主题前缀, 不含 + # 和空的一级: &apos;%1&apos; (例如 mqtt://主机/plant/line1)</source>
        <translation>the MQTT address needs a topic prefix without + # or empty levels: &apos;%1&apos; (e.g. mqtt://host/plant/line1)</translation>
    </message>
    <message>
        <source>无法读取凭据文件 %1: %2</source>
        <translation>Cannot read the credentials file %1: %2</translation>
    </message>
    <message>
        <source>凭据文件 %1 应为两行: 第一行用户名, 第二行密码</source>
        <translation>The credentials file %1 must have two lines: user, then password</translation>
    </message>
    <message>
        <source>无法建立队列文件夹 %1</source>
        <translation>Cannot make the queue folder %1</translation>
    </message>
    <message>
        <source>无法读取队列文件 %1</source>
        <translation>Cannot read the queue file %1</translation>
    </message>
    <message>
        <source>无法保存队列状态 %1: %2</source>
        <translation>Cannot save the queue state %1: %2</translation>
    </message>
    <message>
        <source>无法写入队列文件 %1: %2</source>
        <translation>Cannot write the queue file %1: %2</translation>
    </message>
    <message>
        <source>队列未打开</source>
        <translation>The queue is not open</translation>
    </message>
    <message>
        <source>MQTT: 已连接 %1</source>
        <translation>MQTT: connected to %1</translation>
    </message>
    <message>
        <source>MQTT: %1 拒绝连接 (%2), 数据在磁盘上排队</source>
        <translation>MQTT: %1 refused the connection (%2); cycles queue on disk</translation>
    </message>
    <message>
        <source>MQTT: %1 不回应连接, 数据在磁盘上排队</source>
        <translation>MQTT: %1 does not answer the connection; cycles queue on disk</translation>
    </message>
    <message>
        <source>MQTT: 无法连接 %1 (%2), 数据在磁盘上排队</source>
        <translation>MQTT: cannot connect to %1 (%2); cycles queue on disk</translation>
    </message>
    <message>
        <source>MQTT: 与 %1 的连接断开 (%2), 数据在磁盘上排队, 正在重新连接</source>
        <translation>MQTT: connection to %1 lost (%2); cycles queue on disk, reconnecting</translation>
    </message>
    <message>
        <source>MQTT: 排队的 %1 个周期已全部送达</source>
        <translation>MQTT: all %1 queued cycles delivered</translation>
    </message>
    <message>
        <source>MQTT: 队列已满或超过 7 天, 丢弃了最早的 %1 个周期 (共 %2)</source>
        <translation>MQTT: queue full or over 7 days; dropped the oldest %1 cycles (%2 in all)</translation>
    </message>
    <message>
        <source>MQTT: %1 个周期无法写入队列, 已丢失 (共 %2): %3</source>
        <translation>MQTT: %1 cycles could not be queued and are lost (%2 in all): %3</translation>
    </message>
    <message>
        <source>MQTT: 队列文件末尾不完整 (%1 字节, 上次中断或磁盘已满), 已舍弃</source>
        <translation>MQTT: an incomplete queue file end (%1 bytes, a crash or a full disk) was dropped</translation>
    </message>
    <message>
        <source>MQTT: 上次运行留下 %1 个周期待发送</source>
        <translation>MQTT: %1 cycles from the last run wait to be sent</translation>
    </message>
    <message>
        <source>缺少函数 %1</source>
        <translation>function %1 is missing</translation>
    </message>
    <message>
        <source>MQTT: 无法使用 %1 (%2), 数据在磁盘上排队</source>
        <translation>MQTT: cannot use %1 (%2); cycles queue on disk</translation>
    </message>
</context>
<context>
    <name>serial</name>
    <message>
        <source>该串口正被其他程序占用, 请先关闭占用它的程序。</source>
        <translation>the port is in use by another program; close that program first.</translation>
    </message>
    <message>
        <source>没有访问该串口的权限。请把当前用户加入 dialout 组 (sudo usermod -aG dialout $USER), 然后重新登录。</source>
        <translation>no access right to the port. Add the current user to the group dialout (sudo usermod -aG dialout $USER), then log in again.</translation>
    </message>
    <message>
        <source>找不到该串口设备, 请检查连接。</source>
        <translation>the port&apos;s device is not there; check the connection.</translation>
    </message>
    <message>
        <source>无法打开该串口。</source>
        <translation>the port cannot be opened.</translation>
    </message>
    <message>
        <source>; 使用默认值</source>
        <translation>; the default is used</translation>
    </message>
    <message>
        <source>COM%1=%2: %3; 该端口未列入端口列表</source>
        <translation>COM%1=%2: %3; the port is not in the port list</translation>
    </message>
    <message>
        <source>不是网络端口 (应为 tcp://主机:端口)</source>
        <translation>not a network port (should be tcp://host:port)</translation>
    </message>
    <message>
        <source>IPv6 地址缺少 &quot;]&quot;</source>
        <translation>the IPv6 address lacks &quot;]&quot;</translation>
    </message>
    <message>
        <source>地址后应为 &quot;:端口&quot;</source>
        <translation>&quot;:port&quot; should follow the address</translation>
    </message>
    <message>
        <source>IPv6 地址须写在 [] 内, 如 tcp://[::1]:4001</source>
        <translation>an IPv6 address goes in [], as in tcp://[::1]:4001</translation>
    </message>
    <message>
        <source>缺少主机名或地址 (应为 tcp://主机:端口)</source>
        <translation>the host name or address is missing (should be tcp://host:port)</translation>
    </message>
    <message>
        <source>主机名 &quot;%1&quot; 无效</source>
        <translation>the host name &quot;%1&quot; is not valid</translation>
    </message>
    <message>
        <source>缺少端口号 (应为 tcp://主机:端口)</source>
        <translation>the port number is missing (should be tcp://host:port)</translation>
    </message>
    <message>
        <source>端口号 &quot;%1&quot; 不是整数</source>
        <translation>the port number &quot;%1&quot; is not a whole number</translation>
    </message>
    <message>
        <source>端口号 %1 超出范围 1..65535</source>
        <translation>the port number %1 is outside 1..65535</translation>
    </message>
    <message>
        <source>网络串口服务器 tcp://%1
启动时未连接, 按 &quot;打开&quot; 时才连接。
波特率, 校验位和停止位由服务器的串口设置决定, 这里的选择不起作用。</source>
        <translation>Network serial server tcp://%1
Not connected at start; it connects when &quot;Open&quot; is pressed.
Baud rate, parity and stop bits are those the server sets on its port; the choice here has no effect.</translation>
    </message>
    <message>
        <source>找不到该主机名</source>
        <translation>the host name is not found</translation>
    </message>
    <message>
        <source>找不到该主机名 (%1)</source>
        <translation>the host name is not found (%1)</translation>
    </message>
    <message>
        <source>主机名查询超时 (%1 ms)</source>
        <translation>the host name lookup timed out (%1 ms)</translation>
    </message>
    <message>
        <source>应为 auto, on 或 off</source>
        <translation>should be auto, on or off</translation>
    </message>
    <message>
        <source>应为 true 或 false</source>
        <translation>should be true or false</translation>
    </message>
    <message>
        <source>应为 0 到 %1 的整数 (毫秒)</source>
        <translation>should be a whole number from 0 to %1 (milliseconds)</translation>
    </message>
    <message>
        <source>应为 high 或 low</source>
        <translation>should be high or low</translation>
    </message>
    <message>
        <source>串口 COM%1 (%2) 的驱动不支持 RS-485 收发方向自动控制, 设置 COM%1.rs485 未生效; 串口照常使用。</source>
        <translation>The driver of COM%1 (%2) does not support automatic RS-485 direction control, so the setting COM%1.rs485 has no effect; the port is used as usual.</translation>
    </message>
    <message>
        <source>系统原因: </source>
        <translation>System reason: </translation>
    </message>
    <message>
        <source>找不到主机名 %1 (网络端口 %2)</source>
        <translation>the host name %1 is not found (network port %2)</translation>
    </message>
    <message>
        <source>网络串口服务器 %1 拒绝连接, 请检查地址, 端口号和服务器设置</source>
        <translation>the network serial server %1 refused the connection; check the address, the port number and the server settings</translation>
    </message>
    <message>
        <source>网络串口服务器 %1 不可达, 请检查网络连接</source>
        <translation>the network serial server %1 cannot be reached; check the network</translation>
    </message>
    <message>
        <source>连接网络串口服务器 %1 超时 (%2 秒内无应答)</source>
        <translation>connecting to the network serial server %1 timed out (no answer within %2 s)</translation>
    </message>
    <message>
        <source>与网络串口服务器 %1 的连接已断开</source>
        <translation>the connection to the network serial server %1 was lost</translation>
    </message>
    <message>
        <source>无法连接网络串口服务器 %1</source>
        <translation>cannot connect to the network serial server %1</translation>
    </message>
    <message>
        <source>锁文件 %1 (属于 %2) 读不出进程号: 请 %2 或管理员检查后删除它。</source>
        <translation>lock file %1 (owner %2) holds no process number: ask %2 or an administrator to check and remove it.</translation>
    </message>
    <message>
        <source>锁文件 %1 (属于 %2) 的进程 %3 仍在运行: 请先关闭该程序, 或请 %2 或管理员处理。</source>
        <translation>lock file %1 (owner %2): its process %3 still runs; close that program, or ask %2 or an administrator.</translation>
    </message>
    <message>
        <source>锁文件 %1 (属于 %2) 的进程 %3 已不在运行, 这是过时的锁文件: 请删除它 (需要 %2 或管理员的权限)。</source>
        <translation>lock file %1 (owner %2) is stale, its process %3 no longer runs: remove it (as %2 or an administrator).</translation>
    </message>
    <message>
        <source>不是 Modbus TCP 网关 (应为 modbus-tcp://主机[:端口])</source>
        <translation>not a Modbus TCP gateway (expected modbus-tcp://HOST[:PORT])</translation>
    </message>
    <message>
        <source>缺少主机名或地址 (应为 modbus-tcp://主机[:端口])</source>
        <translation>host name or address missing (expected modbus-tcp://HOST[:PORT])</translation>
    </message>
    <message>
        <source>IPv6 地址须写在 [] 内, 如 modbus-tcp://[::1]:502</source>
        <translation>an IPv6 address goes in [], as in modbus-tcp://[::1]:502</translation>
    </message>
    <message>
        <source>缺少端口号</source>
        <translation>port number missing</translation>
    </message>
    <message>
        <source>Modbus TCP 网关 modbus-tcp://%1
启动时未连接, 按 &quot;打开&quot; 时才连接。
波特率是网关串口侧的速率, 只用于计算应答超时; 站地址即单元标识。</source>
        <translation>Modbus TCP gateway modbus-tcp://%1
Not connected at start; connects on &quot;Open&quot;.
The baud rate is the gateway&apos;s serial rate, used only for the reply timeout; the station is the unit ID.</translation>
    </message>
</context>
</TS>
