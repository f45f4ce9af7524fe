<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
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
</context>
<context>
    <name>QSerialPort</name>
    <message>
        <source>Permission error while locking the device</source>
        <translation>Permission error while locking the device</translation>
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
        <translation>The offset</translation>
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
        <translation>Choose an entry first</translation>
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
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>TQM5516 调试软件</source>
        <translation>TQM5516 Debug Tool</translation>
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
</context>
</TS>
