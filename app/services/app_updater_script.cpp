// The install script that replaces the program after it has ended. It runs in a separate
// PowerShell process: it waits for this process to end, backs up every file it replaces, copies
// the new files over the installation, puts the backup back when a copy fails, restarts the
// program and cleans up after itself.
#include "services/app_updater.h"
#include "services/win_layout.h"

// Builds the script as text only; installApk passes the result to writeInstallScript and starts
// it. The lines that vary come first, as PowerShell assignments, and the fixed body after them
// reads those variables. A variable renamed here must therefore be renamed in the body too.
QString AppUpdater::installScript(const ScriptParams& p) {
    QString s;
    s += QStringLiteral("# Velkaro update: replaces the installed files once the program has ended.\n");
    // A failing cmdlet does not end the script, so the restart near its end is still reached.
    // Exceptions from .NET calls inside a try block still go to its catch, which the copy retries
    // rely on.
    s += QStringLiteral("$ErrorActionPreference = 'Continue'\n");
    // Paths go through psQuote because a single-quoted PowerShell string expands nothing: a folder
    // named "a$b" stays as it is instead of losing "$b" as a variable.
    s += QStringLiteral("$exePath = ") + psQuote(p.exePath) + u'\n';
    s += QStringLiteral("$installDir = ") + psQuote(p.installDir) + u'\n';
    // Deleted at the end of the script whether or not the copy succeeded, so another try needs the
    // package unpacked again.
    s += QStringLiteral("$sourceDir = ") + psQuote(p.sourceDir) + u'\n';
    s += QStringLiteral("$backupDir = ") + psQuote(p.backupDir) + u'\n';
    // Compared with ProcessName, which PowerShell reports without ".exe". With the extension left
    // on, no process would match and the wait would end while the program still holds its files.
    s += QStringLiteral("$processName = ") + psQuote(p.processName) + u'\n';
    s += QStringLiteral("$version = ") + QString::number(p.version) + u'\n';
    // The script waits up to 20 seconds for this process, then stops it by force.
    s += QStringLiteral("$targetPid = ") + QString::number(p.pid) + u'\n';
    QStringList required;
    // Each name is quoted before joining, so "a.exe" and "lib\b.dll" become @('a.exe',
    // 'lib\b.dll'). An empty list gives @(), where nothing counts as missing and the copy goes
    // ahead.
    for (const QString& file : p.requiredFiles) required << psQuote(file);
    s += QStringLiteral("$requiredFiles = @(") + required.join(QStringLiteral(", ")) + QStringLiteral(")\n");
    // The closing bracket ends the Combine call opened in the first literal. Write-UpdateLog
    // swallows its errors, so a folder that cannot be written loses the log but does not stop the
    // script.
    s += QStringLiteral("$logPath = [System.IO.Path]::Combine($installDir, ") +
         psQuote(QLatin1String(win_layout::kUpdateLog)) + QStringLiteral(")\n");
    // The raw literal hands backslashes, quotes and backticks to PowerShell unescaped. A file
    // enters $touched only after its backup is complete, and a later attempt skips files already
    // there. If attempt 1 fails on the third file, attempt 2 therefore cannot overwrite the first
    // two backups with new files. After five failed attempts the backup folder is kept, and the
    // program is started again in either case.
    s += QStringLiteral(R"PS($utf8 = New-Object System.Text.UTF8Encoding($false)

function Write-UpdateLog([string]$message) {
    try {
        $line = (Get-Date -Format 'yyyy-MM-dd HH:mm:ss') + ' ' + $message + "`r`n"
        [System.IO.File]::AppendAllText($logPath, $line, $utf8)
    } catch { }
}

# The program being replaced, and only it: a process id is soon given to another program, so its
# name must match too.
function Get-TargetProcess {
    Get-Process -Id $targetPid -ErrorAction SilentlyContinue | Where-Object { $_.ProcessName -eq $processName }
}

Write-UpdateLog ('=== 更新开始 v' + $version + ' src=' + $sourceDir)
$waitStart = Get-Date
while ((Get-TargetProcess) -and (((Get-Date) - $waitStart).TotalSeconds -lt 20)) {
    Start-Sleep -Milliseconds 500
}
Get-TargetProcess | Stop-Process -Force -ErrorAction SilentlyContinue
Start-Sleep -Milliseconds 1000
Write-UpdateLog '主进程已退出，开始复制文件'

# Relative path -> $true when the installed file was backed up, $false when the package adds it.
$touched = @{}

function Copy-UpdateFiles {
    $root = [System.IO.Path]::GetFullPath($sourceDir).TrimEnd('\')
    foreach ($file in [System.IO.Directory]::GetFiles($root, '*', [System.IO.SearchOption]::AllDirectories)) {
        $relative = $file.Substring($root.Length + 1)
        $target = [System.IO.Path]::Combine($installDir, $relative)
        if (-not $touched.ContainsKey($relative)) {
            if ([System.IO.File]::Exists($target)) {
                $backup = [System.IO.Path]::Combine($backupDir, $relative)
                [void][System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($backup))
                [System.IO.File]::Copy($target, $backup, $true)
                $touched[$relative] = $true
            } else {
                $touched[$relative] = $false
            }
        }
        [void][System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($target))
        [System.IO.File]::Copy($file, $target, $true)
    }
}

# Puts the installation back as it was before the copy began.
function Restore-Backup {
    foreach ($relative in @($touched.Keys)) {
        $target = [System.IO.Path]::Combine($installDir, $relative)
        try {
            if ($touched[$relative]) {
                [System.IO.File]::Copy([System.IO.Path]::Combine($backupDir, $relative), $target, $true)
            } elseif ([System.IO.File]::Exists($target)) {
                [System.IO.File]::Delete($target)
            }
        } catch {
            Write-UpdateLog ('还原失败 ' + $relative + ': ' + $_.Exception.Message)
        }
    }
}

# A package without what the program cannot start with would leave an installation that does not
# start: it is not copied, and the program starts again as it was.
$missing = @($requiredFiles | Where-Object { -not [System.IO.File]::Exists([System.IO.Path]::Combine($sourceDir, $_)) })
$copied = $false
if ($missing.Count -gt 0) {
    Write-UpdateLog ('更新包不完整，缺少 ' + ($missing -join ', ') + '，未做任何更改')
} else {
    for ($attempt = 1; $attempt -le 5; $attempt++) {
        try {
            Copy-UpdateFiles
            Write-UpdateLog ('第 ' + $attempt + ' 次尝试复制成功')
            $copied = $true
            break
        } catch {
            Write-UpdateLog ('第 ' + $attempt + ' 次复制失败: ' + $_.Exception.Message)
            Restore-Backup
            Start-Sleep -Seconds 2
        }
    }
}

if ($copied) {
    Write-UpdateLog '更新完成，重启应用'
} elseif ($missing.Count -eq 0) {
    Write-UpdateLog '更新失败：无法写入程序目录（可能被杀毒占用，或目录需要管理员权限）'
    Write-UpdateLog ('已还原原有文件，备份保留在 ' + $backupDir)
    try {
        Add-Type -AssemblyName System.Windows.Forms
        $text = '更新失败：无法写入程序目录。' + "`r`n`r`n" + '常见原因：程序装在 Program Files 下需要管理员权限，或文件被杀毒软件占用。' + "`r`n`r`n" + '详见日志: ' + $logPath
        [void][System.Windows.Forms.MessageBox]::Show($text, 'Velkaro · 更新失败')
    } catch { }
}

try {
    $start = New-Object System.Diagnostics.ProcessStartInfo
    $start.FileName = $exePath
    $start.WorkingDirectory = $installDir
    $start.UseShellExecute = $true
    [void][System.Diagnostics.Process]::Start($start)
} catch {
    Write-UpdateLog ('无法重新启动程序: ' + $_.Exception.Message)
}

try { [System.IO.Directory]::Delete($sourceDir, $true) } catch { }
if ($copied) {
    try { [System.IO.Directory]::Delete($backupDir, $true) } catch { }
}
Write-UpdateLog '更新脚本结束'
try { [System.IO.File]::Delete($PSCommandPath) } catch { }
)PS");
    // The text holds Chinese messages, and Windows PowerShell reads a script without a byte-order
    // mark in the ANSI code page, so it has to be saved with the mark that writeInstallScript
    // adds.
    return s;
}
