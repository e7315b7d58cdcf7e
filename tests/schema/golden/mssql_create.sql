CREATE DATABASE [Corvane]
GO
ALTER DATABASE [Corvane] SET RECOVERY FULL
GO
CREATE TABLE attachqueue (
HeaderID Varchar(120),
QueueID Integer,
SaveDir Varchar(200))
GO
CREATE TABLE autofilterdtl (
FilterID Integer,
Sequence Integer,
FilterJoin Char(3),
FilterField Varchar(20),
FilterOp Char(2),
FilterValue Varchar(200))
GO
create index IX_autofilterdtl_FilterID on autofilterdtl(FilterID)
GO
create index IX_autofilterdtl_Sequence on autofilterdtl(Sequence)
GO
CREATE TABLE autofilters (
FilterID Integer IDENTITY (1,1) NOT NULL,
FilterName Varchar(50) NOT NULL)
GO
alter table autofilters add constraint PK_autofilters PRIMARY KEY (FilterID)
GO
alter table autofilters add constraint IX_autofilters_Filtername UNIQUE (FilterName)
GO
CREATE TABLE commlog (
ServerID Integer,
EventDate DateTime,
EventText Varchar(255))
GO
create index IX_commlog_ServerID on commlog(ServerID)
GO
create index IX_commlog_EventDate on commlog(EventDate)
GO
create table cutoffs (
LimitCutoff SmallInt NOT NULL,
CutoffAlias Varchar(10) NOT NULL)
GO
alter table cutoffs add constraint PK_cutoffs PRIMARY KEY (LimitCutoff)
GO
CREATE TABLE filters (
FilterID Integer IDENTITY (1,1) NOT NULL,
FilterName Varchar(50) NOT NULL,
HideGroups TINYINT)
GO
alter table filters add constraint PK_filters PRIMARY KEY (FilterID)
GO
alter table filters add constraint IX_filters_FilterName UNIQUE (FilterName)
GO
CREATE TABLE filtersettings (
FilterID Integer,
Sequence Integer,
FilterJoin Char(3) NOT NULL,
FilterField Varchar(20) NOT NULL,
FilterOp Char(2) NOT NULL,
FilterValue Varchar(200) NOT NULL)
GO
create index IX_filtersettings_FilterID on filtersettings(FilterID)
GO
create index IX_filtersettings_Sequence on filtersettings(Sequence)
GO
CREATE TABLE killfilter (
FilterID Integer IDENTITY (1,1) NOT NULL,
WorkgroupID Integer NOT NULL Default 0,
NewsgroupID Integer NOT NULL Default 0,
Author Varchar(250) NOT NULL,
Subject Varchar(250) NOT NULL)
GO
alter table killfilter add constraint PK_killfilter PRIMARY KEY (FilterID)
GO
CREATE TABLE layoutdtl (
LayoutID Integer,
ObjectName Char(20),
Size Integer,
Minimized TinyInt,
Visible TinyInt)
GO
create index IX_layoutdtl_LayoutID on layoutdtl(LayoutID)
GO
CREATE TABLE layouts (
LayoutID Integer IDENTITY (1,1) NOT NULL,
LayoutName Varchar(50) NOT NULL)
GO
alter table layouts add constraint PK_layouts PRIMARY KEY (LayoutID)
GO
alter table layouts add constraint IX_layout_LayoutName UNIQUE (LayoutName)
GO
CREATE TABLE logfile (
EventDate DateTime,
ThreadID Char(10),
EventText Varchar(255))
GO
create index IX_logfile_EDate on logfile(EventDate)
GO
CREATE TABLE missingheaders (
NewsgroupID Integer NOT NULL DEFAULT 0,
ArticleIndex Integer NOT NULL DEFAULT 0,
AddDate DateTime)
GO
create index IX_missingheaders_NewsgroupID on missingheaders(NewsgroupID)
GO
create index IX_missingheaders_Article on missingheaders(ArticleIndex)
GO
CREATE TABLE newsgroups (
ServerID Integer NOT NULL DEFAULT 0,
NewsgroupID Integer IDENTITY (1,1) NOT NULL,
GroupName Varchar(100) NOT NULL,
IsNew TinyInt NOT NULL DEFAULT 0,
MsgCount Integer,
ProfileID Integer)
GO
alter table newsgroups add constraint PK_newsgroups PRIMARY KEY (NewsgroupID)
GO
create index IX_newsgroups_GroupName on newsgroups(GroupName)
GO
create index IX_newsgroups_ServerID on newsgroups(ServerID)
GO
CREATE TABLE outbox (
MsgID Integer IDENTITY (1,1) NOT NULL,
Sender Varchar(100),
[Identity] Varchar(50),
Organization Varchar(50),
ReplyTo Varchar(100),
ServerID Integer,
Newsgroups TEXT,
DateSent DateTime,
Subject Varchar(255),
ReferList TEXT,
Body TEXT,
NoArchive TinyInt)
GO
alter table outbox add constraint PK_outbox PRIMARY KEY (MsgID)
GO
CREATE TABLE profiles (
ProfileID Integer IDENTITY (1,1) NOT NULL,
ProfileName VARCHAR(50),
[Identity] VARCHAR(50),
NetAddress VARCHAR(100),
Organization VARCHAR(50),
ReplyTo VARCHAR(100),
UsedLast TinyInt NOT NULL DEFAULT 0,
Signature TEXT)
GO
alter table profiles add constraint PK_profiles PRIMARY KEY (ProfileID)
GO
create index IX_profiles_Name on profiles(ProfileName)
GO
CREATE TABLE purgedata (
JobType Varchar(20) NOT NULL,
JobParams Varchar(120) NOT NULL,
PurgeOK TINYINT NOT NULL DEFAULT 0)
GO
alter table purgedata add constraint PK_purgedata PRIMARY KEY (JobParams)
GO
create index IX_purgedata_PurgeOK on purgedata(PurgeOK)
GO
CREATE TABLE queue (
QueueID Integer IDENTITY (1,1) NOT NULL,
JobType Varchar(20) NOT NULL,
Description Varchar(255) NOT NULL,
ServerID Integer DEFAULT 0,
WorkgroupID Integer NOT NULL DEFAULT 0,
NewsgroupID Integer NOT NULL DEFAULT 0,
ArticleIndex Integer NOT NULL DEFAULT 0,
MsgDate DATETIME,
Bytes Integer NOT NULL DEFAULT 0,
JobParams Varchar(120) NOT NULL,
Priority TINYINT NOT NULL DEFAULT 0,
Expires DATETIME,
Error TINYINT NOT NULL DEFAULT 0,
ErrCondition Varchar(120) NULL,
OnHold TINYINT NOT NULL DEFAULT 0,
HoldReason Varchar(120) NULL,
NextServerID Integer NOT NULL DEFAULT 0,
RetryServerID Integer NOT NULL DEFAULT 0,
HeaderID Varchar(120),
SaveDir Varchar(200) NULL,
Retries TINYINT NOT NULL DEFAULT 0,
InProcess TINYINT NOT NULL DEFAULT 0,
ServerList Varchar(50) NULL,
ServerPriority Integer NOT NULL DEFAULT 0)
GO
alter table queue add constraint PK_Queue PRIMARY KEY (QueueID)
GO
create index IX_Queue_Expires on queue(Expires)
GO
create index IX_Queue_Priority on queue(Priority)
GO
create index IX_Queue_Error on queue(Error)
GO
create index IX_Queue_Onhold on queue(OnHold)
GO
CREATE TABLE queuedata (
MessageID Varchar(120) NOT NULL,
Priority TINYINT NOT NULL DEFAULT 5,
Subject Varchar(255) NOT NULL,
OnHold TINYINT NOT NULL DEFAULT 0,
SaveDir Varchar(200),
SourceOnly TINYINT NOT NULL DEFAULT 0)
GO
alter table queuedata add constraint PK_queuedata PRIMARY KEY (MessageID)
GO
CREATE TABLE schedule (
EventID Integer IDENTITY (1,1) NOT NULL,
EventType Varchar(50) NOT NULL,
Sunday TINYINT NOT NULL DEFAULT 0,
Monday TINYINT NOT NULL DEFAULT 0,
Tuesday TINYINT NOT NULL DEFAULT 0,
Wednesday TINYINT NOT NULL DEFAULT 0,
Thursday TINYINT NOT NULL DEFAULT 0,
Friday TINYINT NOT NULL DEFAULT 0,
Saturday TINYINT NOT NULL DEFAULT 0,
StartTime SmallInt NOT NULL DEFAULT 0,
WorkgroupID Integer NOT NULL DEFAULT 0,
LastRun DATETIME,
FilterID Integer,
NextRun DATETIME,
Disabled TINYINT NOT NULL DEFAULT 0,
Repeat TINYINT NOT NULL DEFAULT 0,
StopTime SmallInt NOT NULL DEFAULT 0,
RecInterval Integer)
GO
alter table schedule add constraint PK_Schedule PRIMARY KEY (EventID)
GO
CREATE TABLE servers (
ServerID Integer IDENTITY (1,1) NOT NULL,
ServerName VARCHAR(25),
ServerAddr VARCHAR(50),
Port VARCHAR(5) NOT NULL,
RASRequired TINYINT NOT NULL DEFAULT 0,
RASName VARCHAR(50),
LimitEnabled TINYINT NOT NULL DEFAULT 0,
DLLimit Integer NOT NULL DEFAULT 0,
LimitCutoff SmallInt NOT NULL DEFAULT 0,
ResetParam SmallInt NOT NULL DEFAULT 0,
LastLimitReset DATETIME,
Authenticate TINYINT NOT NULL DEFAULT 0,
UserID VARCHAR(50),
Password VARCHAR(50),
BytesPerLimit BIGINT NOT NULL DEFAULT 0,
BytesTotal BIGINT NOT NULL DEFAULT 0,
LastTotalReset DATETIME,
LastGroupCheck DATETIME,
Priority Integer NOT NULL DEFAULT 0,
MaxConnections Integer NOT NULL DEFAULT 2,
UseMsgID TINYINT NOT NULL DEFAULT 0,
ExcludeHeaders TINYINT NOT NULL DEFAULT 0,
Disabled TINYINT NOT NULL DEFAULT 0,
HeaderLimit SmallInt NOT NULL DEFAULT 0,
SmallMsgs SmallInt NOT NULL DEFAULT 0)
GO
alter table servers add constraint PK_Servers PRIMARY KEY (ServerID)
GO
alter table servers add constraint IX_Servers_Addr UNIQUE (ServerAddr)
GO
create index IX_Servers_Name on servers(ServerName)
GO
CREATE TABLE settings (
SettingName Varchar(20) NOT NULL,
SettingValue Varchar(200))
GO
alter table settings add constraint PK_Settings PRIMARY KEY (SettingName)
GO
CREATE TABLE trackmsgs (
MessageID Varchar(120) NOT NULL,
DeleteDate DATETIME,
OfInterest TINYINT NOT NULL DEFAULT 0)
GO
alter table trackmsgs add constraint PK_TrackMsgs PRIMARY KEY (MessageID)
GO
create index IX_TrackMsgs_DelDate on trackmsgs(DeleteDate)
GO
CREATE TABLE wgattach (
HeaderID VARCHAR(120) NOT NULL,
FileName VARCHAR(255) NOT NULL,
SaveDate DATETIME,
SavePath VARCHAR(255),
Extension VARCHAR(20))
GO
create index IX_wgattach_HeaderID on wgattach(HeaderID)
GO
CREATE TABLE wgautomate (
RecordID Integer IDENTITY (1,1) NOT NULL,
WorkgroupID Integer,
NewsgroupID Integer,
FilterID Integer,
FolderID Integer,
AutoQueue TinyInt NOT NULL Default 0,
Priority TinyInt NOT NULL Default 0,
Trash TinyInt NOT NULL Default 0,
MarkInteresting TinyInt NOT NULL Default 0,
Disabled TinyInt NOT NULL Default 0,
QueueAsHold TinyInt NOT NULL Default 0)
GO
alter table wgautomate add constraint PK_wgautomate PRIMARY KEY (RecordID)
GO
create index IX_wgautomate_WGID on wgautomate(WorkgroupID)
GO
CREATE TABLE wgbodies (
PartID VARCHAR(120) NOT NULL,
Article TEXT,
HeaderID VARCHAR(120) NOT NULL)
GO
alter table wgbodies add constraint PK_wgbodies PRIMARY KEY (PartID)
GO
create index IX_wgbodies_HeaderID on wgbodies(HeaderID)
GO
CREATE TABLE wgheaders (
MessageRef VARCHAR(120) NOT NULL,
ArticleIndex Integer NOT NULL DEFAULT 0,
ThreadSubject VARCHAR(255) NOT NULL,
IsRead TINYINT NOT NULL DEFAULT 0,
WorkgroupID Integer NOT NULL DEFAULT 0,
NewsgroupID Integer NOT NULL DEFAULT 0,
Sender VARCHAR(140) NOT NULL,
Subject VARCHAR(255) NOT NULL,
MsgDate DATETIME,
Reference TEXT,
TotalLines Integer NOT NULL DEFAULT 0,
TotalBytes Integer NOT NULL DEFAULT 0,
TotalParts Integer NOT NULL DEFAULT 0,
AvailParts Integer NOT NULL DEFAULT 0,
Complete TINYINT NOT NULL DEFAULT 0,
IsAvailable TINYINT NOT NULL DEFAULT 1,
Retrieved TINYINT NOT NULL DEFAULT 0,
HasAttachment TINYINT NOT NULL DEFAULT 0,
FileType CHAR(3),
IsSaved TINYINT NOT NULL DEFAULT 0,
IsQueued TINYINT NOT NULL DEFAULT 0,
IsDeleted TINYINT NOT NULL DEFAULT 0,
IsNew TINYINT NOT NULL DEFAULT 1,
FolderID Integer NOT NULL DEFAULT 0,
Keep TinyInt NOT NULL DEFAULT 0,
LastAScan DATETIME)
GO
alter table wgheaders add constraint PK_WGHeaders PRIMARY KEY (MessageRef)
GO
create index IX_WGHeaders_MsgDate on wgheaders(MsgDate)
GO
create index IX_WGHeaders_ArticleIndex on wgheaders(ArticleIndex)
GO
create index IX_WGHeaders_Subject on wgheaders(Subject)
GO
create index IX_WGHeaders_WG on wgheaders(WorkgroupID)
GO
create index IX_WGHeaders_NG on wgheaders(NewsgroupID)
GO
create index IX_WGHeaders_IsDel on wgheaders(IsDeleted)
GO
create index IX_WGHeaders_FolderID on wgheaders(FolderID)
GO
CREATE TABLE wgmessage (
HeaderID VARCHAR(120) NOT NULL,
HeaderText TEXT,
MessageTxt TEXT)
GO
alter table wgmessage add constraint PK_WGMessage PRIMARY KEY (HeaderID)
GO
CREATE TABLE wgparts00 (
HeaderID VARCHAR(255) NOT NULL,
MessageID INTEGER NOT NULL DEFAULT 0,
MessageRef VARCHAR(255) NOT NULL,
ByteCount INTEGER NOT NULL DEFAULT 0,
LineCount INTEGER NOT NULL DEFAULT 0,
Part INTEGER NOT NULL DEFAULT 0,
GotPart TINYINT NOT NULL DEFAULT 0,
NewsgroupID INTEGER NOT NULL DEFAULT 0)
GO
alter table wgparts00 add constraint PK_WGParts00 PRIMARY KEY (MessageRef)
GO
create index IX_WGParts00_HeaderID on wgparts00(HeaderID)
GO
create index IX_WGParts00_Part on wgparts00(Part)
GO
create index IX_WGParts00_GotPart on wgparts00(GotPart)
GO
CREATE TABLE workgroups (
WorkGroupID INTEGER IDENTITY (1,1) NOT NULL,
Description VARCHAR(100) NOT NULL,
LastSortOrder SMALLINT NOT NULL DEFAULT 0,
LastMessageID VARCHAR(255) NOT NULL,
LastFilter INTEGER NOT NULL DEFAULT 0,
SubjCol INTEGER NOT NULL DEFAULT 0,
PartsCol INTEGER NOT NULL DEFAULT 0,
LinesCol INTEGER NOT NULL DEFAULT 0,
SizeCol INTEGER NOT NULL DEFAULT 0,
DateCol INTEGER NOT NULL DEFAULT 0,
FromCol INTEGER NOT NULL DEFAULT 0,
MsgIDCol INTEGER NOT NULL DEFAULT 0,
IsFolder TINYINT NOT NULL DEFAULT 0,
SaveFolder VARCHAR(255),
IsDefault TINYINT NOT NULL DEFAULT 0,
SkipSaveDialog TINYINT NOT NULL DEFAULT 0,
MoveTo INTEGER NOT NULL DEFAULT 0,
PaneSetting TINYINT NOT NULL DEFAULT 0,
AutoZoom TINYINT NOT NULL DEFAULT 0)
GO
alter table workgroups add constraint PK_Workgroups PRIMARY KEY (WorkgroupID)
GO
alter table workgroups add constraint IX_Workgroups_Desc UNIQUE (Description)
GO
CREATE TABLE workgrpdtl (
WorkgroupID INTEGER NOT NULL DEFAULT 0,
NewsGroupID INTEGER NOT NULL DEFAULT 0,
MessageLow INTEGER NOT NULL DEFAULT 0,
MessageHigh INTEGER NOT NULL DEFAULT 0,
MessageCount INTEGER NOT NULL DEFAULT 0,
Expiry DECIMAL(8, 2) NOT NULL DEFAULT 0.00,
LastUpdate DATETIME,
LastHeader INTEGER NOT NULL DEFAULT 0,
LastSortOrder SMALLINT DEFAULT 0,
LastMessageID VARCHAR(255),
Deleted TINYINT NOT NULL DEFAULT 0,
LastFilter INTEGER NOT NULL DEFAULT 0,
SubjCol INTEGER NOT NULL DEFAULT 0,
PartsCol INTEGER NOT NULL DEFAULT 0,
LinesCol INTEGER NOT NULL DEFAULT 0,
SizeCol INTEGER NOT NULL DEFAULT 0,
DateCol INTEGER NOT NULL DEFAULT 0,
FromCol INTEGER NOT NULL DEFAULT 0,
MsgIDCol INTEGER NOT NULL DEFAULT 0)
GO
create index IX_WorkGrpDtl_WGID on workgrpdtl(WorkgroupID)
GO
create index IX_WorkGrpDtl_NGID on workgrpdtl(NewsgroupID)
GO
CREATE PROCEDURE sp_ImportGroupList 
@pServerID Integer, @pFile Varchar(255)
AS 
declare @vSQLText NVarchar(2000) 
create table #TempGroupImport (
ServerID Integer,
GroupName Varchar(100),
IsNew TinyInt,
MsgCount Integer)

set @vSQLText = 'BULK INSERT #TempGroupImport from '''+REPLACE(@pFile,'''','''''')+''''
EXEC (@vSQLText)

delete from #TempGroupImport 
where GroupName in (select Groupname from newsgroups 
where ServerID=@pServerID)

insert newsgroups (ServerID, GroupName, IsNew, MsgCount) 
select ServerID, GroupName, IsNew, MsgCount
from #TempGroupImport
GO
CREATE PROCEDURE sp_ImportHeaders 
@pFile Varchar(255) 
AS 
declare @vSQLText NVarchar(2000) 
create table #TempHeaderImport (
MessageRef Varchar(120),
ArticleIndex Integer,
ThreadSubject Varchar(255),
IsRead TinyInt,
WorkgroupID Integer,
NewsgroupID Integer,
Sender Varchar(140),
Subject Varchar(255),
MsgDate DateTime,
Reference Text,
TotalLines Integer,
TotalBytes Integer,
TotalParts Integer,
AvailParts Integer,
Complete TinyInt,
IsAvailable TinyInt,
Retrieved TinyInt,
HasAttachment TinyInt,
FileType Char(3),
IsSaved TinyInt,
IsQueued TinyInt,
IsDeleted TinyInt,
IsNew TinyInt)

set @vSQLText = 'BULK INSERT #TempHeaderImport from '''+REPLACE(@pFile,'''','''''')+''''
EXEC (@vSQLText)

delete from #TempHeaderImport 
where MessageRef in (select MessageRef from wgheaders)

insert wgheaders (MessageRef,ArticleIndex,ThreadSubject,
IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,
Reference,TotalLines,TotalBytes,TotalParts,AvailParts,
Complete,IsAvailable,Retrieved,HasAttachment,FileType,
IsSaved,IsQueued,IsDeleted,IsNew) 
select MessageRef,ArticleIndex,ThreadSubject,
IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,
Reference,TotalLines,TotalBytes,TotalParts,AvailParts,
Complete,IsAvailable,Retrieved,HasAttachment,FileType,
IsSaved,IsQueued,IsDeleted,IsNew
from #TempHeaderImport
GO
CREATE PROCEDURE sp_ImportParts 
@pFile Varchar(255), @pPartsTable Varchar(25) 
AS 
declare @vSQLText NVarchar(2000) 
create table #TempPartImport (
HeaderID Varchar(120),
MessageID Integer,
MessageRef Varchar(120),
NewsgroupID Integer,
ByteCount Integer,
LineCount Integer,
Part Integer)

set @vSQLText = 'BULK INSERT #TempPartImport from '''+REPLACE(@pFile,'''','''''')+''''
EXEC (@vSQLText)

set @vSQLText = 'delete from #TempPartImport where MessageRef in (select MessageRef from '+QUOTENAME(@pPartsTable)+')'
EXEC (@vSQLText)

set @vSQLText = 'insert '+QUOTENAME(@pPartsTable)+' (HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part) select HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part from #TempPartImport'
EXEC (@vSQLText)
GO
