-- step 44.0 -> 45.0
ALTER PROCEDURE sp_ImportHeaders 
@pFile Varchar(255) 
AS 
declare @vSQLText NVarchar(2000) 
declare @MessageRef Varchar(120) 
declare @ArticleIndex Integer 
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

select TOP 1 @MessageRef=MessageRef from #TempHeaderImport 
Group By MessageRef having (COUNT(MessageRef) > 1) 

while IsNull(@MessageRef,'QUIT') <> 'QUIT' 
begin
select @ArticleIndex = ArticleIndex from #TempHeaderImport 
where MessageRef = @MessageRef order by ArticleIndex

delete TOP (1) from #TempHeaderImport where MessageRef=@MessageRef and ArticleIndex=@ArticleIndex 
set @MessageRef=NULL

select TOP 1 @MessageRef=MessageRef from #TempHeaderImport 
Group By MessageRef having (COUNT(MessageRef) > 1)
end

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
ALTER PROCEDURE sp_ImportParts 
@pFile Varchar(255), @pPartsTable Varchar(25) 
AS 
declare @vSQLText NVarchar(2000) 
declare @MessageRef Varchar(120) 
declare @ArticleIndex Integer 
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

select TOP 1 @MessageRef=MessageRef from #TempPartImport 
Group By MessageRef having (COUNT(MessageRef) > 1)

while IsNull(@MessageRef,'QUIT') <> 'QUIT' 
begin
select @ArticleIndex = MessageID from #TempPartImport 
where MessageRef = @MessageRef order by MessageID

delete TOP (1) from #TempPartImport where MessageRef=@MessageRef and MessageID=@ArticleIndex
set @MessageRef=NULL

select TOP 1 @MessageRef=MessageRef from #TempPartImport 
Group By MessageRef having (COUNT(MessageRef) > 1)
end

set @vSQLText = 'insert '+QUOTENAME(@pPartsTable)+' (HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part) select HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part from #TempPartImport'
EXEC (@vSQLText)
GO
update settings set 
SettingValue='45.0' 
where SettingName='DBVersion'
GO
-- step 45.0 -> 46.0
-- failure ignored
CREATE PROCEDURE sp_MarkHeaderDeleted
@pPurgeType Varchar(20),
@pMessageID Varchar(120),
@pPurgeOK Integer
AS
update wgheaders set
IsDeleted=1,
IsQueued=0 
where MessageRef=@pMessageID

insert into purgedata (JobType,JobParams,PurgeOK) values 
(@pPurgeType,@pMessageID,@pPurgeOK)

GO
update settings set 
SettingValue='46.0' 
where SettingName='DBVersion'
GO
-- step 46.0 -> 47.0
-- stop: Unable to create table GSData...
create table gsdata (
SearchID Integer Identity (1,1) NOT NULL,
Description Varchar(50),
SearchType Integer,
RegularExp Integer,
SearchText Varchar(100),
DateOption Integer,
SearchDate DateTime,
Complete Integer,
Available Integer,
IsRead Integer,
IsNew Integer,
Retrieved Integer,
IsQueued Integer,
IsSaved Integer)
GO
update settings set 
SettingValue='47.0' 
where SettingName='DBVersion'
GO
-- step 47.0 -> 48.0
-- stop: Unable to add column: AutoExpire to WorkGrpDtl...
-- group 1
alter table workgrpdtl 
add AutoExpire SmallInt
GO
-- stop: Unable to add column: AutoExpire to WorkGrpDtl...
-- group 1
update workgrpdtl set 
AutoExpire=0
GO
-- stop: Unable to add column: AutoExpDelete to WorkGrpDtl...
-- group 2
alter table workgrpdtl 
add AutoExpDelete SmallInt
GO
-- stop: Unable to add column: AutoExpDelete to WorkGrpDtl...
-- group 2
update workgrpdtl set 
AutoExpDelete=0
GO
update settings set 
SettingValue='48.0' 
where SettingName='DBVersion'
GO
-- step 48.0 -> 49.0
update settings set 
SettingValue='49.0' 
where SettingName='DBVersion'
GO
-- step 49.0 -> 50.0
-- retried WITH DROP_EXISTING
create index IX_WorkGrpDtl_WGID on workgrpdtl(WorkgroupID, NewsgroupID)
GO
-- retried WITH DROP_EXISTING
create index IX_Workgroups_FID on workgroups(IsFolder)
GO
-- failure ignored
drop index wgheaders.IX_WGHeaders_ArticleIndex
GO
-- retried WITH DROP_EXISTING
create index IX_WGHeaders_WG on wgheaders(WorkgroupID, FolderID, IsDeleted)
GO
-- retried WITH DROP_EXISTING
create index IX_WGHeaders_NG on wgheaders(NewsgroupID, FolderID, IsDeleted)
GO
-- retried WITH DROP_EXISTING
create index IX_WGHeaders_FolderID on wgheaders(FolderID, IsDeleted)
GO
-- retried WITH DROP_EXISTING
create index IX_Servers_Priority on servers(Priority, Disabled)
GO
-- retried WITH DROP_EXISTING
create index IX_Queue_InProcess on queue(InProcess)
GO
-- failure ignored
drop index queue.IX_Queue_Expires
GO
-- failure ignored
drop index queue.IX_Queue_Priority
GO
-- failure ignored
drop index queue.IX_Queue_Error
GO
-- failure ignored
drop index queue.IX_Queue_OnHold
GO
-- failure ignored
create index IX_Queue_QHE on queue(OnHold, Error)
GO
-- failure ignored
create index IX_Queue_QAJNP on queue(ServerID, InProcess, OnHold, Error)
GO
-- failure ignored
create index IX_Queue_QAJSP on queue(ServerPriority, ServerList, InProcess, OnHold, Error)
GO
-- failure ignored
create index IX_Queue_QEO on queue(Priority, Expires)
GO
-- failure ignored
create index IX_Queue_QHID on queue(HeaderID)
GO
-- failure ignored
create index IX_Queue_QJP on queue(JobParams)
GO
-- retried WITH DROP_EXISTING
create index IX_newsgroups_ServerID on newsgroups(ServerID, Groupname)
GO
update settings set 
SettingValue='50.0' 
where SettingName='DBVersion'
GO
-- step 50.0 -> 51.0
-- stop: Unable to add column: LocalCharSet to Workgroups...
-- group 1
alter table workgroups 
add LocalCharSet Integer
GO
-- stop: Unable to add column: LocalCharSet to Workgroups...
-- group 1
update workgroups set 
LocalCharSet=-1
GO
update settings set 
SettingValue='51.0' 
where SettingName='DBVersion'
GO
-- step 51.0 -> 52.0
-- stop: Unable to add column: MarkKeep to WGAutomate...
-- group 1
alter table wgautomate 
add MarkKeep Integer
GO
-- stop: Unable to add column: MarkKeep to WGAutomate...
-- group 1
update wgautomate set 
MarkKeep=1 where MarkInteresting=1
GO
-- stop: Unable to add column: MarkKeep to WGAutomate...
-- group 1
update wgautomate set 
MarkKeep=0 where MarkKeep <> 1
GO
update settings set 
SettingValue='52.0' 
where SettingName='DBVersion'
GO
-- step 52.0 -> 53.0
-- stop: Unable to add column: SaveDir to WGAutomate...
alter table wgautomate 
add SaveDir Varchar(255)
GO
update settings set 
SettingValue='53.0' 
where SettingName='DBVersion'
GO
-- step 53.0 -> 54.0
-- stop: Unable to add column: ThreadExpand to Workgroups...
-- group 1
alter table workgroups 
add ThreadExpand SmallInt
GO
-- stop: Unable to add column: ThreadExpand to Workgroups...
-- group 1
update workgroups set 
ThreadExpand=0
GO
update settings set 
SettingValue='54.0' 
where SettingName='DBVersion'
GO
-- step 54.0 -> 55.0
-- stop: Unable to add column: ExpiryCol to Workgroups...
alter table workgroups 
add ExpiryCol Integer
GO
-- stop: Unable to add column: ExpiryCol to WorkGrpDtl...
alter table workgrpdtl 
add ExpiryCol Integer
GO
update settings set 
SettingValue='55.0' 
where SettingName='DBVersion'
GO
-- step 55.0 -> 56.0
-- stop: Unable to create table ExpData...
-- group 1
create table expdata (
NewsgroupID Integer NULL,
MessageID Varchar(120) NULL,
MsgDate DateTime NULL,
ArticleIndex Integer NULL,
LastTest DateTime NULL)
GO
-- stop: Unable to create table ExpData...
-- group 1
create index IX_ExpData on expdata(NewsgroupID,MsgDate)
GO
update settings set 
SettingValue='56.0' 
where SettingName='DBVersion'
GO
-- step 56.0 -> 57.0
-- stop: Unable to add column: XNoArchive to Profiles...
alter table profiles 
add XNoArchive Tinyint
GO
-- stop: Unable to add column: AttachID to AttachQueue...
alter table attachqueue 
add AttachID Integer Identity (1,1) NOT NULL 
CONSTRAINT PK_AttachID PRIMARY KEY
GO
update settings set 
SettingValue='57.0' 
where SettingName='DBVersion'
GO
-- step 57.0 -> 58.0
-- stop: Unable to add column: RetryLimit to Servers...
-- group 1
alter table servers 
add RetryLimit SmallInt
GO
-- stop: Unable to add column: RetryLimit to Servers...
-- group 1
update servers set 
RetryLimit=3
GO
-- stop: Unable to add column: RetryTimer to Servers...
-- group 2
alter table servers 
add RetryTimer SmallInt
GO
-- stop: Unable to add column: RetryTimer to Servers...
-- group 2
update servers set 
RetryTimer=60
GO
update settings set 
SettingValue='58.0' 
where SettingName='DBVersion'
GO
-- step 58.0 -> 59.0
-- stop: Unable to add column: WorkgroupID to GSData...
-- group 1
alter table gsdata 
add WorkgroupID Integer
GO
-- stop: Unable to add column: WorkgroupID to GSData...
-- group 1
update gsdata set 
WorkgroupID=0
GO
-- stop: Unable to add column: NewsgroupID to GSData...
-- group 2
alter table gsdata 
add NewsgroupID Integer
GO
-- stop: Unable to add column: NewsgroupID to GSData...
-- group 2
update gsdata set 
NewsgroupID=0
GO
update settings set 
SettingValue='59.0' 
where SettingName='DBVersion'
GO
-- step 59.0 -> 60.0
alter table wgheaders add TotalBytes2 Varchar(20) NOT NULL DEFAULT '0'
GO
update wgheaders set TotalBytes2=Cast(TotalBytes as Varchar(20))
GO
-- the constraint found is dropped from wgheaders
select	c_obj.name as CName 
from sysobjects c_obj 
join syscomments com on c_obj.id = com.id 
join sysobjects t_obj on c_obj.parent_obj = t_obj.id 
join sysconstraints con on c_obj.id = con.constid 
join syscolumns col on t_obj.id = col.id 
and con.colid = col.colid 
where c_obj.xtype = 'D' 
and t_obj.name='wgheaders' 
and col.name='TotalBytes'
GO
alter table wgheaders drop constraint [DF_found]
GO
alter table wgheaders drop column TotalBytes
GO
alter table wgheaders add TotalBytes Varchar(20) NOT NULL DEFAULT '0'
GO
update wgheaders set TotalBytes=TotalBytes2
GO
-- the constraint found is dropped from wgheaders
select	c_obj.name as CName 
from sysobjects c_obj 
join syscomments com on c_obj.id = com.id 
join sysobjects t_obj on c_obj.parent_obj = t_obj.id 
join sysconstraints con on c_obj.id = con.constid 
join syscolumns col on t_obj.id = col.id 
and con.colid = col.colid 
where c_obj.xtype = 'D' 
and t_obj.name='wgheaders' 
and col.name='TotalBytes2'
GO
alter table wgheaders drop constraint [DF_found]
GO
alter table wgheaders drop column TotalBytes2
GO
ALTER PROCEDURE sp_ImportHeaders 
@pFile Varchar(255) 
AS 
declare @vSQLText NVarchar(2000) 
declare @MessageRef Varchar(120) 
declare @ArticleIndex Integer 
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
TotalBytes Varchar(20),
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

select TOP 1 @MessageRef=MessageRef from #TempHeaderImport 
Group By MessageRef having (COUNT(MessageRef) > 1) 

while IsNull(@MessageRef,'QUIT') <> 'QUIT' 
begin
select @ArticleIndex = ArticleIndex from #TempHeaderImport 
where MessageRef = @MessageRef order by ArticleIndex

delete TOP (1) from #TempHeaderImport where MessageRef=@MessageRef and ArticleIndex=@ArticleIndex 
set @MessageRef=NULL

select TOP 1 @MessageRef=MessageRef from #TempHeaderImport 
Group By MessageRef having (COUNT(MessageRef) > 1)
end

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
update settings set 
SettingValue='60.0' 
where SettingName='DBVersion'
GO
-- step 60.0 -> 61.0
-- failure ignored
alter table servers drop constraint IX_Servers_Addr
GO
-- failure ignored
drop index servers.IX_Servers_Name
GO
-- failure ignored
alter table servers add constraint IX_Servers_Name UNIQUE (ServerName)
GO
update settings set 
SettingValue='61.0' 
where SettingName='DBVersion'
GO
-- step 61.0 -> 62.0
-- stop: Unable to update table: WGAutomate...
-- group 1
alter table wgautomate 
add MarkRead Integer
GO
-- stop: Unable to update table: WGAutomate...
-- group 1
update wgautomate set 
MarkRead=0
GO
update settings set 
SettingValue='62.0' 
where SettingName='DBVersion'
GO
-- step 62.0 -> 63.0
-- stop: Unable to update table: Workgroups...
-- group 1
alter table workgroups 
add CrossPostLimit Integer
GO
-- stop: Unable to update table: Workgroups...
-- group 1
update workgroups set 
CrossPostLimit=0
GO
update settings set 
SettingValue='63.0' 
where SettingName='DBVersion'
GO
-- step 63.0 -> 64.0
-- stop: Unable to update table: QueueData...
alter table queuedata 
add AutoSave Integer
GO
update settings set 
SettingValue='64.0' 
where SettingName='DBVersion'
GO
-- step 64.0 -> 65.0
-- stop: Unable to update table: WGHeaders...
alter table wgheaders 
add ScoreValue Integer
GO
-- stop: Unable to update table: Workgroups...
alter table workgroups 
add ScoreCol Integer
GO
-- stop: Unable to update table: WorkGrpDtl...
alter table workgrpdtl 
add ScoreCol Integer
GO
ALTER PROCEDURE sp_ImportHeaders 
@pFile Varchar(255) 
AS 
declare @vSQLText NVarchar(2000) 
declare @MessageRef Varchar(120) 
declare @ArticleIndex Integer 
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
TotalBytes Varchar(20),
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
IsNew TinyInt,
ScoreValue Int)

set @vSQLText = 'BULK INSERT #TempHeaderImport from '''+REPLACE(@pFile,'''','''''')+''''
EXEC (@vSQLText)

delete from #TempHeaderImport 
where MessageRef in (select MessageRef from wgheaders)

set @MessageRef=NULL
select TOP 1 @MessageRef=MessageRef from #TempHeaderImport 
Group By MessageRef having (COUNT(MessageRef) > 1) 

while IsNull(@MessageRef,'QUIT') <> 'QUIT' 
begin
select @ArticleIndex = ArticleIndex from #TempHeaderImport 
where MessageRef = @MessageRef order by ArticleIndex

delete TOP (1) from #TempHeaderImport where MessageRef=@MessageRef and ArticleIndex=@ArticleIndex 
set @MessageRef=NULL

select TOP 1 @MessageRef=MessageRef from #TempHeaderImport 
Group By MessageRef having (COUNT(MessageRef) > 1)
end

insert wgheaders (MessageRef,ArticleIndex,ThreadSubject,
IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,
Reference,TotalLines,TotalBytes,TotalParts,AvailParts,
Complete,IsAvailable,Retrieved,HasAttachment,FileType,
IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue) 
select MessageRef,ArticleIndex,ThreadSubject,
IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,
Reference,TotalLines,TotalBytes,TotalParts,AvailParts,
Complete,IsAvailable,Retrieved,HasAttachment,FileType,
IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue
from #TempHeaderImport
GO
update settings set 
SettingValue='65.0' 
where SettingName='DBVersion'
GO
-- step 65.0 -> 66.0
-- stop: Unable to update table: WGAutomate...
alter table wgautomate 
add SetScore Integer
GO
-- stop: Unable to update table: WGAutomate...
alter table wgautomate 
add ScoreValue Integer
GO
update wgautomate set 
SetScore=0,
ScoreValue=0
GO
update settings set 
SettingValue='66.0' 
where SettingName='DBVersion'
GO
-- step 66.0 -> 67.0
-- stop: Unable to update table: AttachQueue...
alter table attachqueue 
add Priority Integer
GO
update attachqueue set 
Priority=0
GO
ALTER PROCEDURE sp_ImportParts 
@pFile Varchar(255), @pPartsTable Varchar(25) 
AS 
declare @vSQLText NVarchar(2000) 
declare @MessageRef Varchar(120) 
declare @ArticleIndex Integer 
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

set @vSQLText = 'DELETE #TempPartImport FROM #TempPartImport INNER JOIN '+QUOTENAME(@pPartsTable)+' ON '+QUOTENAME(@pPartsTable)+'.MessageRef = #TempPartImport.MessageRef WHERE '+QUOTENAME(@pPartsTable)+'.MessageRef IS NOT NULL'
EXEC (@vSQLText)

set @MessageRef=NULL
select TOP 1 @MessageRef=MessageRef from #TempPartImport 
Group By MessageRef having (COUNT(MessageRef) > 1)

while IsNull(@MessageRef,'QUIT') <> 'QUIT' 
begin
select @ArticleIndex = MessageID from #TempPartImport 
where MessageRef = @MessageRef order by MessageID

delete TOP (1) from #TempPartImport where MessageRef=@MessageRef and MessageID=@ArticleIndex
set @MessageRef=NULL

select TOP 1 @MessageRef=MessageRef from #TempPartImport 
Group By MessageRef having (COUNT(MessageRef) > 1)
end

set @vSQLText = 'insert '+QUOTENAME(@pPartsTable)+' (HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part) select HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part from #TempPartImport'
EXEC (@vSQLText)
GO
update settings set 
SettingValue='67.0' 
where SettingName='DBVersion'
GO
-- step 67.0 -> 68.0
ALTER PROCEDURE sp_ImportHeaders 
@pFile Varchar(255) 
AS 
declare @vSQLText NVarchar(2000) 
declare @MessageRef Varchar(120) 
declare @ArticleIndex Integer 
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
TotalBytes Varchar(20),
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
IsNew TinyInt,
ScoreValue Int)

set @vSQLText = 'BULK INSERT #TempHeaderImport from '''+REPLACE(@pFile,'''','''''')+''' with (Codepage=''RAW'')'
EXEC (@vSQLText)

delete from #TempHeaderImport 
where MessageRef in (select MessageRef from wgheaders)

set @MessageRef=NULL
select TOP 1 @MessageRef=MessageRef from #TempHeaderImport 
Group By MessageRef having (COUNT(MessageRef) > 1) 

while IsNull(@MessageRef,'QUIT') <> 'QUIT' 
begin
select @ArticleIndex = ArticleIndex from #TempHeaderImport 
where MessageRef = @MessageRef order by ArticleIndex

delete TOP (1) from #TempHeaderImport where MessageRef=@MessageRef and ArticleIndex=@ArticleIndex 
set @MessageRef=NULL

select TOP 1 @MessageRef=MessageRef from #TempHeaderImport 
Group By MessageRef having (COUNT(MessageRef) > 1)
end

insert wgheaders (MessageRef,ArticleIndex,ThreadSubject,
IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,
Reference,TotalLines,TotalBytes,TotalParts,AvailParts,
Complete,IsAvailable,Retrieved,HasAttachment,FileType,
IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue) 
select MessageRef,ArticleIndex,ThreadSubject,
IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,
Reference,TotalLines,TotalBytes,TotalParts,AvailParts,
Complete,IsAvailable,Retrieved,HasAttachment,FileType,
IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue
from #TempHeaderImport
GO
ALTER PROCEDURE sp_ImportGroupList 
@pServerID Integer, @pFile Varchar(255)
AS 
declare @vSQLText NVarchar(2000) 
create table #TempGroupImport (
ServerID Integer,
GroupName Varchar(100),
IsNew TinyInt,
MsgCount Integer)

set @vSQLText = 'BULK INSERT #TempGroupImport from '''+REPLACE(@pFile,'''','''''')+''' with (Codepage=''RAW'')'
EXEC (@vSQLText)

delete from #TempGroupImport 
where GroupName in (select Groupname from newsgroups 
where ServerID=@pServerID)

insert newsgroups (ServerID, GroupName, IsNew, MsgCount) 
select ServerID, GroupName, IsNew, MsgCount
from #TempGroupImport
GO
ALTER PROCEDURE sp_ImportParts 
@pFile Varchar(255), @pPartsTable Varchar(25) 
AS 
declare @vSQLText NVarchar(2000) 
declare @MessageRef Varchar(120) 
declare @ArticleIndex Integer 
create table #TempPartImport (
HeaderID Varchar(120),
MessageID Integer,
MessageRef Varchar(120),
NewsgroupID Integer,
ByteCount Integer,
LineCount Integer,
Part Integer)

set @vSQLText = 'BULK INSERT #TempPartImport from '''+REPLACE(@pFile,'''','''''')+''' with (Codepage=''RAW'')'
EXEC (@vSQLText)

set @vSQLText = 'DELETE #TempPartImport FROM #TempPartImport INNER JOIN '+QUOTENAME(@pPartsTable)+' ON '+QUOTENAME(@pPartsTable)+'.MessageRef = #TempPartImport.MessageRef WHERE '+QUOTENAME(@pPartsTable)+'.MessageRef IS NOT NULL'
EXEC (@vSQLText)

set @MessageRef=NULL
select TOP 1 @MessageRef=MessageRef from #TempPartImport 
Group By MessageRef having (COUNT(MessageRef) > 1)

while IsNull(@MessageRef,'QUIT') <> 'QUIT' 
begin
select @ArticleIndex = MessageID from #TempPartImport 
where MessageRef = @MessageRef order by MessageID

delete TOP (1) from #TempPartImport where MessageRef=@MessageRef and MessageID=@ArticleIndex
set @MessageRef=NULL

select TOP 1 @MessageRef=MessageRef from #TempPartImport 
Group By MessageRef having (COUNT(MessageRef) > 1)
end

set @vSQLText = 'insert '+QUOTENAME(@pPartsTable)+' (HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part) select HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part from #TempPartImport'
EXEC (@vSQLText)
GO
update settings set 
SettingValue='68.0' 
where SettingName='DBVersion'
GO
-- step 68.0 -> 69.0
CREATE TABLE scorecolors (
RangeLow Integer,
RangeHigh Integer,
ScoreColor Varchar(20),
Description Varchar(50))
GO
update settings set 
SettingValue='69.0' 
where SettingName='DBVersion'
GO
-- step 69.0 -> 70.0
CREATE TABLE ppscripts (
ScriptID Integer Identity (1,1) NOT NULL,
Description Varchar(50),
Executable Varchar(254),
Parameters Varchar(100),
WaitOnTerminate Integer)
GO
CREATE TABLE ppsets (
SetID Integer Identity (1,1) NOT NULL,
Script1 Integer,
Script2 Integer,
Script3 Integer,
Script4 Integer,
Script5 Integer,
File1 Varchar(254),
File2 Varchar(254),
File3 Varchar(254),
File4 Varchar(254),
File5 Varchar(254))
GO
CREATE TABLE ppsetitems (
ItemID Integer Identity (1,1) NOT NULL,
SetID Integer,
QueueID Integer,
Attachment Varchar(254))
GO
create index IX_ppsetitems_SetID on ppsetitems(SetID)
GO
alter table ppsetitems add constraint IX_ppsetitems_QueueID UNIQUE (QueueID)
GO
CREATE TABLE ppsetprofiles (
ProfileID Integer Identity (1,1) NOT NULL,
Description Varchar(50),
Script1 Integer,
Script2 Integer,
Script3 Integer,
Script4 Integer,
Script5 Integer,
File1 Varchar(50),
File2 Varchar(50),
File3 Varchar(50),
File4 Varchar(50),
File5 Varchar(50))
GO
update settings set 
SettingValue='70.0' 
where SettingName='DBVersion'
GO
-- step 70.0 -> 71.0
-- stop: Unable to update table: WGHeaders...
alter table wgheaders 
add HowDeleted Char(1)
GO
-- stop: Unable to update table: WGHeaders...
alter table wgheaders 
add DeleteID Integer
GO
update wgheaders set 
HowDeleted='M' 
where IsDeleted=1
GO
update settings set 
SettingValue='71.0' 
where SettingName='DBVersion'
GO
-- step 71.0 -> 72.0
-- stop: Unable to update table: Servers...
alter table servers 
add UseSSL TinyInt
GO
update servers set 
UseSSL=0
GO
update settings set 
SettingValue='72.0' 
where SettingName='DBVersion'
GO
-- step 72.0 -> 73.0
-- stop: Unable to update table: WGAutomate...
alter table wgautomate 
add Expires TinyInt
GO
-- stop: Unable to update table: WGAutomate...
alter table wgautomate 
add ExpDate DateTime
GO
update wgautomate set 
Expires=0
GO
update settings set 
SettingValue='73.0' 
where SettingName='DBVersion'
GO
-- step 73.0 -> 74.0
CREATE TABLE attachexec (
ExecID Integer Identity (1,1) NOT NULL,
Extension varchar(20),
FileType varchar(50),
Description Varchar(50),
Executable Varchar(254),
Parameters Varchar(100))
GO
alter table attachexec add constraint IX_attachexec_Ext UNIQUE (Extension)
GO
update settings set 
SettingValue='74.0' 
where SettingName='DBVersion'
GO
-- step 74.0 -> 75.0
-- failure ignored
alter table wgheaders 
add IsCorrupt TinyInt
GO
update wgheaders set 
IsCorrupt=0
GO
ALTER PROCEDURE sp_ImportHeaders 
@pFile Varchar(255) 
AS 
declare @vSQLText NVarchar(2000) 
declare @MessageRef Varchar(120) 
declare @ArticleIndex Integer 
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
TotalBytes Varchar(20),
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
IsNew TinyInt,
ScoreValue Int,
IsCorrupt Int)

set @vSQLText = 'BULK INSERT #TempHeaderImport from '''+REPLACE(@pFile,'''','''''')+''' with (Codepage=''RAW'')'
EXEC (@vSQLText)

delete from #TempHeaderImport 
where MessageRef in (select MessageRef from wgheaders)

set @MessageRef=NULL
select TOP 1 @MessageRef=MessageRef from #TempHeaderImport 
Group By MessageRef having (COUNT(MessageRef) > 1) 

while IsNull(@MessageRef,'QUIT') <> 'QUIT' 
begin 
select @ArticleIndex = ArticleIndex from #TempHeaderImport 
where MessageRef = @MessageRef order by ArticleIndex

delete TOP (1) from #TempHeaderImport where MessageRef=@MessageRef and ArticleIndex=@ArticleIndex 
set @MessageRef=NULL

select TOP 1 @MessageRef=MessageRef from #TempHeaderImport 
Group By MessageRef having (COUNT(MessageRef) > 1)
end

insert wgheaders (MessageRef,ArticleIndex,ThreadSubject,
IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,
Reference,TotalLines,TotalBytes,TotalParts,AvailParts,
Complete,IsAvailable,Retrieved,HasAttachment,FileType,
IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue,IsCorrupt) 
select MessageRef,ArticleIndex,ThreadSubject,
IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,
Reference,TotalLines,TotalBytes,TotalParts,AvailParts,
Complete,IsAvailable,Retrieved,HasAttachment,FileType,
IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue,IsCorrupt
from #TempHeaderImport
GO
update settings set 
SettingValue='75.0' 
where SettingName='DBVersion'
GO
-- step 75.0 -> 76.0
-- stop: Unable to add column: XFace in Profiles...
alter table profiles 
add XFace Text
GO
update settings set 
SettingValue='76.0' 
where SettingName='DBVersion'
GO
-- step 76.0 -> 77.0
-- stop: Unable to add column: ProfileID in Outbox...
alter table outbox 
add ProfileID Integer
GO
update settings set 
SettingValue='77.0' 
where SettingName='DBVersion'
GO
-- step 77.0 -> 78.0
-- stop: Unable to add column: IgnoreBranch in WGAutomate...
alter table wgautomate 
add IgnoreBranch TinyInt
GO
update wgautomate set 
IgnoreBranch=0
GO
update settings set 
SettingValue='78.0' 
where SettingName='DBVersion'
GO
-- step 78.0 -> 79.0
-- stop: Unable to add column: AutoExpre in Workgroups...
alter table workgroups 
add AutoExpire TinyInt
GO
update workgroups set 
AutoExpire=0
GO
update workgrpdtl set 
AutoExpire=0,
AutoExpDelete=0
GO
update settings set 
SettingValue='79.0' 
where SettingName='DBVersion'
GO
-- step 79.0 -> 80.0
-- stop: Unable to add column: PPSetID in QueueData...
alter table queuedata 
add PPSetID Integer
GO
update settings set 
SettingValue='80.0' 
where SettingName='DBVersion'
GO
-- step 80.0 -> 81.0
-- the folder settings move to cvp.ini
update settings set 
SettingValue='81.0' 
where SettingName='DBVersion'
GO
-- step 81.0 -> 82.0
-- stop: Unable to add column: AutoQueue in Workgroups...
alter table workgroups 
add AutoQueue Integer
GO
update workgroups set 
AutoQueue=0
GO
update settings set 
SettingValue='82.0' 
where SettingName='DBVersion'
GO
-- step 82.0 -> 83.0
-- stop: Unable to add column: UnRarToFolder in PPSetProfiles...
alter table ppsetprofiles 
add UnRarToFolder Integer
GO
update ppsetprofiles set 
UnRarToFolder=1
GO
update settings set 
SettingValue='83.0' 
where SettingName='DBVersion'
GO
-- step 83.0 -> 84.0
-- stop: Unable to add column: UnRarToFolder in PPSets...
alter table ppsets 
add UnRarToFolder Integer
GO
update ppsets set 
UnRarToFolder=1
GO
update settings set 
SettingValue='84.0' 
where SettingName='DBVersion'
GO
-- step 84.0 -> 85.0
-- stop: Unable to add column: CustomHeaders in Profiles...
alter table profiles 
add CustomHeaders Text
GO
update settings set 
SettingValue='85.0' 
where SettingName='DBVersion'
GO
-- step 85.0 -> 86.0
-- stop: Unable to add column: HideShow in Workgroups...
alter table workgroups 
add HideShow Char(25)
GO
update settings set 
SettingValue='86.0' 
where SettingName='DBVersion'
GO
-- step 86.0 -> 87.0
-- stop: Unable to add column: HideShow in WorkGrpDtl...
alter table workgrpdtl 
add HideShow Char(25)
GO
update settings set 
SettingValue='87.0' 
where SettingName='DBVersion'
GO
-- step 87.0 -> 88.0
-- stop: Unable to add column: Priority in Schedule...
alter table schedule 
add Priority Integer
GO
update schedule set 
Priority=5
GO
update settings set 
SettingValue='88.0' 
where SettingName='DBVersion'
GO
-- step 88.0 -> 89.0
-- stop: Unable to add column: LastNewHeader in WorkGrpDtl...
alter table workgrpdtl 
add LastNewHeader DateTime
GO
update settings set 
SettingValue='89.0' 
where SettingName='DBVersion'
GO
-- step 89.0 -> 90.0
-- stop: Unable to add column: Hidden in Newsgroups...
alter table newsgroups 
add Hidden Integer NOT NULL DEFAULT 0
GO
update newsgroups set Hidden=0
GO
update settings set 
SettingValue='90.0' 
where SettingName='DBVersion'
GO
-- step 90.0 -> 91.0
-- stop: Unable to add column: Overwrite in PPSets...
alter table ppsets 
add Overwrite Integer
GO
update ppsets set 
Overwrite=0
GO
update settings set 
SettingValue='91.0' 
where SettingName='DBVersion'
GO
-- step 91.0 -> 92.0
-- stop: Unable to add column: Overwrite in PPSetProfiles...
alter table ppsetprofiles 
add Overwrite Integer
GO
update ppsetprofiles set 
Overwrite=0
GO
update settings set 
SettingValue='92.0' 
where SettingName='DBVersion'
GO
-- step 92.0 -> 93.0
-- stop: Unable to add column: MessageID in PPSetItems...
alter table ppsetitems 
add MessageID Varchar(120)
GO
update settings set 
SettingValue='93.0' 
where SettingName='DBVersion'
GO
-- step 93.0 -> 94.0
-- stop: Unable to add column: GroupExclude in Workgroups...
alter table workgroups 
add GroupExclude Varchar(120)
GO
update settings set 
SettingValue='94.0' 
where SettingName='DBVersion'
GO
-- step 94.0 -> 95.0
-- stop: Unable to add column: LayoutName in Workgroups...
alter table workgroups 
add LayoutName Varchar(50)
GO
update settings set 
SettingValue='95.0' 
where SettingName='DBVersion'
GO
-- step 95.0 -> 96.0
-- stop: Unable to create new index on WGHeaders...
create index IX_WGH_WGID_C on wgheaders(WorkgroupID,Complete)
GO
update settings set 
SettingValue='96.0' 
where SettingName='DBVersion'
GO
-- step 96.0 -> 97.0
-- stop: Unable to add column: Available in Newsgroups...
alter table newsgroups 
add Available TinyInt
GO
update newsgroups set 
Available = 1
GO
ALTER PROCEDURE sp_ImportGroupList 
@pServerID Integer, @pFile Varchar(255)
AS 
declare @vSQLText NVarchar(2000) 
create table #TempGroupImport (
ServerID Integer,
GroupName Varchar(100),
IsNew TinyInt,
MsgCount Integer,
Available TinyInt)

set @vSQLText = 'BULK INSERT #TempGroupImport from '''+REPLACE(@pFile,'''','''''')+''' with (Codepage=''RAW'')'
EXEC (@vSQLText)

delete from #TempGroupImport 
where GroupName in (select Groupname from newsgroups 
where ServerID=@pServerID)

insert newsgroups (ServerID, GroupName, IsNew, MsgCount, Available) 
select ServerID, GroupName, IsNew, MsgCount, Available
from #TempGroupImport
GO
update settings set 
SettingValue='97.0' 
where SettingName='DBVersion'
GO
-- step 97.0 -> 98.0
-- stop: Unable to modify column: ArticleIndex in ExpData...
alter table expdata alter column ArticleIndex VarChar(20);
alter table expdata add constraint DF_ArticleIndex default '0' for ArticleIndex
GO
update expdata set ArticleIndex = RTrim(LTrim(ArticleIndex))
GO
-- the constraint found is dropped from missingheaders
select	c_obj.name as CName 
from sysobjects c_obj 
join syscomments com on c_obj.id = com.id 
join sysobjects t_obj on c_obj.parent_obj = t_obj.id 
join sysconstraints con on c_obj.id = con.constid 
join syscolumns col on t_obj.id = col.id 
and con.colid = col.colid 
where c_obj.xtype = 'D' 
and t_obj.name='missingheaders' 
and col.name='ArticleIndex'
GO
alter table missingheaders drop constraint [DF_found]
GO
drop index missingheaders.IX_missingheaders_Article
GO
-- stop: Unable to modify column: ArticleIndex in MissingHeaders...
alter table missingheaders alter column ArticleIndex Varchar(20) NOT NULL;
alter table missingheaders add constraint DF_MissingHeaders_ArtIndex default '0' for ArticleIndex
GO
create index IX_missingheaders_Article on missingheaders(ArticleIndex)
GO
update missingheaders set ArticleIndex = RTrim(LTrim(ArticleIndex))
GO
-- the constraint found is dropped from queue
select	c_obj.name as CName 
from sysobjects c_obj 
join syscomments com on c_obj.id = com.id 
join sysobjects t_obj on c_obj.parent_obj = t_obj.id 
join sysconstraints con on c_obj.id = con.constid 
join syscolumns col on t_obj.id = col.id 
and con.colid = col.colid 
where c_obj.xtype = 'D' 
and t_obj.name='queue' 
and col.name='ArticleIndex'
GO
alter table queue drop constraint [DF_found]
GO
-- stop: Unable to modify column: ArticleIndex in Queue...
alter table queue alter column ArticleIndex Varchar(20) NOT NULL;
alter table queue add constraint DF_Queue_ArtIndex default '0' for ArticleIndex
GO
update queue set ArticleIndex = RTrim(LTrim(ArticleIndex))
GO
-- the constraint found is dropped from wgheaders
select	c_obj.name as CName 
from sysobjects c_obj 
join syscomments com on c_obj.id = com.id 
join sysobjects t_obj on c_obj.parent_obj = t_obj.id 
join sysconstraints con on c_obj.id = con.constid 
join syscolumns col on t_obj.id = col.id 
and con.colid = col.colid 
where c_obj.xtype = 'D' 
and t_obj.name='wgheaders' 
and col.name='ArticleIndex'
GO
alter table wgheaders drop constraint [DF_found]
GO
-- stop: Unable to modify column: ArticleIndex in WGHeaders...
alter table wgheaders alter column ArticleIndex Varchar(20) NOT NULL;
alter table wgheaders add constraint DF_WGH_ArtIndex default '0' for ArticleIndex
GO
update wgheaders set ArticleIndex = RTrim(LTrim(ArticleIndex))
GO
-- the constraint found is dropped from wgparts00
select	c_obj.name as CName 
from sysobjects c_obj 
join syscomments com on c_obj.id = com.id 
join sysobjects t_obj on c_obj.parent_obj = t_obj.id 
join sysconstraints con on c_obj.id = con.constid 
join syscolumns col on t_obj.id = col.id 
and con.colid = col.colid 
where c_obj.xtype = 'D' 
and t_obj.name='wgparts00' 
and col.name='MessageID'
GO
alter table wgparts00 drop constraint [DF_found]
GO
-- stop: Unable to modify column: MessageID in wgparts00...
alter table wgparts00 alter column MessageID Varchar(20) NOT NULL;
alter table wgparts00 add constraint DF_wgparts00_MID default '0' for MessageID
GO
update wgparts00 set MessageID = RTrim(LTrim(MessageID))
GO
-- the constraint found is dropped from workgrpdtl
select	c_obj.name as CName 
from sysobjects c_obj 
join syscomments com on c_obj.id = com.id 
join sysobjects t_obj on c_obj.parent_obj = t_obj.id 
join sysconstraints con on c_obj.id = con.constid 
join syscolumns col on t_obj.id = col.id 
and con.colid = col.colid 
where c_obj.xtype = 'D' 
and t_obj.name='workgrpdtl' 
and col.name='MessageLow'
GO
alter table workgrpdtl drop constraint [DF_found]
GO
-- stop: Unable to modify column: MessageLow in WorkGrpDtl...
alter table workgrpdtl alter column MessageLow Varchar(20) NOT NULL;
alter table workgrpdtl add constraint DF_WGD_MLow default '0' for MessageLow
GO
update workgrpdtl set MessageLow = RTrim(LTrim(MessageLow))
GO
-- the constraint found is dropped from workgrpdtl
select	c_obj.name as CName 
from sysobjects c_obj 
join syscomments com on c_obj.id = com.id 
join sysobjects t_obj on c_obj.parent_obj = t_obj.id 
join sysconstraints con on c_obj.id = con.constid 
join syscolumns col on t_obj.id = col.id 
and con.colid = col.colid 
where c_obj.xtype = 'D' 
and t_obj.name='workgrpdtl' 
and col.name='MessageHigh'
GO
alter table workgrpdtl drop constraint [DF_found]
GO
-- stop: Unable to modify column: MessageHigh in WorkGrpDtl...
alter table workgrpdtl alter column MessageHigh Varchar(20) NOT NULL;
alter table workgrpdtl add constraint DF_WGD_MHigh default '0' for MessageHigh
GO
update workgrpdtl set MessageHigh = RTrim(LTrim(MessageHigh))
GO
-- the constraint found is dropped from workgrpdtl
select	c_obj.name as CName 
from sysobjects c_obj 
join syscomments com on c_obj.id = com.id 
join sysobjects t_obj on c_obj.parent_obj = t_obj.id 
join sysconstraints con on c_obj.id = con.constid 
join syscolumns col on t_obj.id = col.id 
and con.colid = col.colid 
where c_obj.xtype = 'D' 
and t_obj.name='workgrpdtl' 
and col.name='LastHeader'
GO
alter table workgrpdtl drop constraint [DF_found]
GO
-- stop: Unable to modify column: LastHeader in WorkGrpDtl...
alter table workgrpdtl alter column LastHeader Varchar(20) NOT NULL;
alter table workgrpdtl add constraint DF_WGD_LHeader default '0' for LastHeader
GO
update workgrpdtl set LastHeader = RTrim(LTrim(LastHeader))
GO
ALTER PROCEDURE sp_ImportHeaders 
@pFile Varchar(255) 
AS 
declare @vSQLText NVarchar(2000)
declare @MessageRef Varchar(120)
declare @ArticleIndex Varchar(20)
create table #TempHeaderImport (
MessageRef Varchar(120),
ArticleIndex Varchar(20),
ThreadSubject Varchar(255),
IsRead TinyInt,
WorkgroupID Integer,
NewsgroupID Integer,
Sender Varchar(140),
Subject Varchar(255),
MsgDate DateTime,
Reference Text,
TotalLines Integer,
TotalBytes Varchar(20),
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
IsNew TinyInt,
ScoreValue Int,
IsCorrupt Int)

set @vSQLText = 'BULK INSERT #TempHeaderImport from '''+REPLACE(@pFile,'''','''''')+''' with (Codepage=''RAW'')'
EXEC (@vSQLText)

delete from #TempHeaderImport 
where MessageRef in (select MessageRef from wgheaders)

set @MessageRef=NULL
select TOP 1 @MessageRef=MessageRef from #TempHeaderImport 
Group By MessageRef having (COUNT(MessageRef) > 1) 

while IsNull(@MessageRef,'QUIT') <> 'QUIT' 
begin 
select @ArticleIndex = ArticleIndex from #TempHeaderImport 
where MessageRef = @MessageRef order by ArticleIndex

delete TOP (1) from #TempHeaderImport where MessageRef=@MessageRef and ArticleIndex=@ArticleIndex 
set @MessageRef=NULL

select TOP 1 @MessageRef=MessageRef from #TempHeaderImport 
Group By MessageRef having (COUNT(MessageRef) > 1)
end

insert wgheaders (MessageRef,ArticleIndex,ThreadSubject,
IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,
Reference,TotalLines,TotalBytes,TotalParts,AvailParts,
Complete,IsAvailable,Retrieved,HasAttachment,FileType,
IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue,IsCorrupt) 
select MessageRef,ArticleIndex,ThreadSubject,
IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,
Reference,TotalLines,TotalBytes,TotalParts,AvailParts,
Complete,IsAvailable,Retrieved,HasAttachment,FileType,
IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue,IsCorrupt
from #TempHeaderImport
GO
ALTER PROCEDURE sp_ImportParts 
@pFile Varchar(255), @pPartsTable Varchar(25) 
AS 
declare @vSQLText NVarchar(2000)
declare @MessageRef Varchar(120)
declare @ArticleIndex Varchar(20)
create table #TempPartImport (
HeaderID Varchar(120),
MessageID Varchar(20),
MessageRef Varchar(120),
NewsgroupID Integer,
ByteCount Integer,
LineCount Integer,
Part Integer)

set @vSQLText = 'BULK INSERT #TempPartImport from '''+REPLACE(@pFile,'''','''''')+''' with (Codepage=''RAW'')'
EXEC (@vSQLText)

set @vSQLText = 'DELETE #TempPartImport FROM #TempPartImport INNER JOIN '+QUOTENAME(@pPartsTable)+' ON '+QUOTENAME(@pPartsTable)+'.MessageRef = #TempPartImport.MessageRef WHERE '+QUOTENAME(@pPartsTable)+'.MessageRef IS NOT NULL'
EXEC (@vSQLText)

set @MessageRef=NULL
select TOP 1 @MessageRef=MessageRef from #TempPartImport 
Group By MessageRef having (COUNT(MessageRef) > 1)

while IsNull(@MessageRef,'QUIT') <> 'QUIT' 
begin
select @ArticleIndex = MessageID from #TempPartImport 
where MessageRef = @MessageRef order by MessageID

delete TOP (1) from #TempPartImport where MessageRef=@MessageRef and MessageID=@ArticleIndex
set @MessageRef=NULL

select TOP 1 @MessageRef=MessageRef from #TempPartImport 
Group By MessageRef having (COUNT(MessageRef) > 1)
end

set @vSQLText = 'insert '+QUOTENAME(@pPartsTable)+' (HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part) select HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part from #TempPartImport'
EXEC (@vSQLText)
GO
update settings set 
SettingValue='98.0' 
where SettingName='DBVersion'
GO
-- step 98.0 -> 98.1
ALTER PROCEDURE sp_ImportHeaders 
@pFile Varchar(255) 
AS 
declare @vSQLText NVarchar(2000)
declare @MessageRef Varchar(120)
declare @ArticleIndex Varchar(20)
create table #TempHeaderImport (
MessageRef Varchar(120),
ArticleIndex Varchar(20),
ThreadSubject Varchar(255),
IsRead TinyInt,
WorkgroupID Integer,
NewsgroupID Integer,
Sender Varchar(140),
Subject Varchar(255),
MsgDate DateTime,
Reference Text,
TotalLines Integer,
TotalBytes Varchar(20),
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
IsNew TinyInt,
ScoreValue Int,
IsCorrupt Int)

set @vSQLText = 'BULK INSERT #TempHeaderImport from '''+REPLACE(@pFile,'''','''''')+''' with (Codepage=''RAW'')'
EXEC (@vSQLText)

delete from #TempHeaderImport 
where MessageRef in (select MessageRef from wgheaders)

set @MessageRef=NULL
select TOP 1 @MessageRef=MessageRef from #TempHeaderImport 
Group By MessageRef having (COUNT(MessageRef) > 1) 

while IsNull(@MessageRef,'QUIT') <> 'QUIT' 
begin 
select @ArticleIndex = ArticleIndex from #TempHeaderImport 
where MessageRef = @MessageRef order by ArticleIndex

delete TOP (1) from #TempHeaderImport where MessageRef=@MessageRef and ArticleIndex=@ArticleIndex 
set @MessageRef=NULL

select TOP 1 @MessageRef=MessageRef from #TempHeaderImport 
Group By MessageRef having (COUNT(MessageRef) > 1)
end

insert wgheaders (MessageRef,ArticleIndex,ThreadSubject,
IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,
Reference,TotalLines,TotalBytes,TotalParts,AvailParts,
Complete,IsAvailable,Retrieved,HasAttachment,FileType,
IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue,IsCorrupt) 
select MessageRef,ArticleIndex,ThreadSubject,
IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,
Reference,TotalLines,TotalBytes,TotalParts,AvailParts,
Complete,IsAvailable,Retrieved,HasAttachment,FileType,
IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue,IsCorrupt
from #TempHeaderImport
GO
ALTER PROCEDURE sp_ImportParts 
@pFile Varchar(255), @pPartsTable Varchar(25) 
AS 
declare @vSQLText NVarchar(2000)
declare @MessageRef Varchar(120)
declare @ArticleIndex Varchar(20)
create table #TempPartImport (
HeaderID Varchar(120),
MessageID Varchar(20),
MessageRef Varchar(120),
NewsgroupID Integer,
ByteCount Integer,
LineCount Integer,
Part Integer)

set @vSQLText = 'BULK INSERT #TempPartImport from '''+REPLACE(@pFile,'''','''''')+''' with (Codepage=''RAW'')'
EXEC (@vSQLText)

set @vSQLText = 'DELETE #TempPartImport FROM #TempPartImport INNER JOIN '+QUOTENAME(@pPartsTable)+' ON '+QUOTENAME(@pPartsTable)+'.MessageRef = #TempPartImport.MessageRef WHERE '+QUOTENAME(@pPartsTable)+'.MessageRef IS NOT NULL'
EXEC (@vSQLText)

set @MessageRef=NULL
select TOP 1 @MessageRef=MessageRef from #TempPartImport 
Group By MessageRef having (COUNT(MessageRef) > 1)

while IsNull(@MessageRef,'QUIT') <> 'QUIT' 
begin
select @ArticleIndex = MessageID from #TempPartImport 
where MessageRef = @MessageRef order by MessageID

delete TOP (1) from #TempPartImport where MessageRef=@MessageRef and MessageID=@ArticleIndex
set @MessageRef=NULL

select TOP 1 @MessageRef=MessageRef from #TempPartImport 
Group By MessageRef having (COUNT(MessageRef) > 1)
end

set @vSQLText = 'insert '+QUOTENAME(@pPartsTable)+' (HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part) select HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part from #TempPartImport'
EXEC (@vSQLText)
GO
update settings set 
SettingValue='98.1' 
where SettingName='DBVersion'
GO
-- step 98.1 -> 99.0
-- stop: Unable to add column: Charset in Outbox...
alter table outbox 
add Charset Integer
GO
update outbox set 
Charset = 0
GO
-- stop: Unable to add column: Codepage in Outbox...
alter table outbox 
add Codepage Integer
GO
update outbox set 
Codepage = 0
GO
update settings set 
SettingValue='99.0' 
where SettingName='DBVersion'
GO
-- step 99.0 -> 100.0
-- stop: Unable to add column: IgnoreDLErrors in PPSetProfiles...
alter table ppsetprofiles 
add IgnoreDLErrors TinyInt
GO
update ppsetprofiles set 
IgnoreDLErrors = 1
GO
-- stop: Unable to add column: IgnoreDLErrors in PPSets...
alter table ppsets 
add IgnoreDLErrors TinyInt
GO
update ppsets set 
IgnoreDLErrors = 1
GO
-- stop: Unable to add column: ResetOn430 in Servers...
alter table servers 
add ResetOn430 TinyInt
GO
update servers set 
ResetOn430 = 1
GO
update settings set 
SettingValue='100.0' 
where SettingName='DBVersion'
GO
-- step 100.0 -> 101.0
-- stop: Unable to add column: FollowUp in Outbox...
alter table outbox 
add FollowUp Varchar(100)
GO
update settings set 
SettingValue='101.0' 
where SettingName='DBVersion'
GO
-- step 101.0 -> 102.0
-- stop: Unable to add column: HdrCompression in Servers...
alter table servers 
add HdrCompression Integer
GO
update servers set 
HdrCompression=0
GO
update settings set 
SettingValue='102.0' 
where SettingName='DBVersion'
GO
-- step 102.0 -> 103.0
-- stop: Unable to add column: SkipGrouping in Workgroups...
alter table workgroups 
add SkipGrouping Integer
GO
-- stop: Unable to add column: GroupThreshold in Workgroups...
alter table workgroups 
add GroupThreshold Integer
GO
update workgroups set 
SkipGrouping=0,GroupThreshold=0
GO
update settings set 
SettingValue='103.0' 
where SettingName='DBVersion'
GO
-- step 103.0 -> 104.0
-- stop: Unable to add column: GetNewAutoSelect in Workgroups...
alter table workgroups 
add GetNewAutoSelect Integer
GO
-- stop: Unable to add column: GetNewAutoSelect in WorkGrpDtl...
alter table workgrpdtl 
add GetNewAutoSelect Integer
GO
update workgroups set 
GetNewAutoSelect=0
GO
update workgrpdtl set 
GetNewAutoSelect=0
GO
update settings set 
SettingValue='104.0' 
where SettingName='DBVersion'
GO
-- step 104.0 -> 105.0
-- stop: Unable to add column: MsgLimit in Workgroups...
alter table workgroups 
add MsgLimit Integer
GO
update workgroups set 
MsgLimit=0
GO
update settings set 
SettingValue='105.0' 
where SettingName='DBVersion'
GO
-- step 105.0 -> 106.0
-- stop: Unable to add column: LastMatchDate in WGAutomate...
alter table wgautomate 
add LastMatchDate DateTime
GO
-- stop: Unable to add column: LastMatchCount in WGAutomate...
alter table wgautomate 
add LastMatchCount Integer
GO
update settings set 
SettingValue='106.0' 
where SettingName='DBVersion'
GO
-- step 106.0 -> 107.0
-- stop: Unable to add column: GroupStyle in Workgroups...
alter table workgroups 
add GroupStyle Integer
GO
-- stop: Unable to add column: GroupCharCount in Workgroups...
alter table workgroups 
add GroupCharCount Integer
GO
update workgroups set 
GroupStyle = 0,
GroupCharCount = 0
GO
update settings set 
SettingValue='107.0' 
where SettingName='DBVersion'
GO
-- step 107.0 -> 108.0
-- stop: Unable to create stored procedure: ShrinkDB...
CREATE PROCEDURE ShrinkDB 
AS
DBCC ShrinkDatabase(0)
GO
-- stop: Unable to create stored procedure: DefragDB...
CREATE PROCEDURE DefragDB 
AS
SET NOCOUNT ON;
DECLARE @tablename varchar(255);
DECLARE @execstr varchar(400);
DECLARE @objectid int;
DECLARE @indexid int;
DECLARE @frag decimal;
DECLARE @maxfrag decimal;
SELECT @maxfrag = 30.0;
DECLARE tables CURSOR FOR 
SELECT TABLE_SCHEMA + '.' + TABLE_NAME
FROM INFORMATION_SCHEMA.TABLES 
WHERE TABLE_TYPE = 'BASE TABLE';
CREATE TABLE #fraglist (
ObjectName char(255),
ObjectId int,
IndexName char(255),
IndexId int,
Lvl int,
CountPages int,
CountRows int,
MinRecSize int,
MaxRecSize int,
AvgRecSize int,
ForRecCount int,
Extents int,
ExtentSwitches int,
AvgFreeBytes int,
AvgPageDensity int,
ScanDensity decimal,
BestCount int,
ActualCount int,
LogicalFrag decimal,
ExtentFrag decimal);
OPEN tables;
FETCH NEXT FROM tables INTO @tablename;
WHILE @@FETCH_STATUS = 0
BEGIN
INSERT INTO #fraglist 
EXEC ('DBCC SHOWCONTIG (''' + @tablename + ''') WITH FAST, TABLERESULTS, ALL_INDEXES, NO_INFOMSGS');
FETCH NEXT FROM tables INTO @tablename;
END;
CLOSE tables;
DEALLOCATE tables;
DECLARE indexes CURSOR FOR 
SELECT ObjectName, ObjectId, IndexId, LogicalFrag
FROM #fraglist WHERE LogicalFrag >= @maxfrag 
AND INDEXPROPERTY (ObjectId, IndexName, 'IndexDepth') > 0;
OPEN indexes;
FETCH NEXT FROM indexes INTO @tablename, @objectid, @indexid, @frag;
WHILE @@FETCH_STATUS = 0
BEGIN
SELECT @execstr = 'DBCC INDEXDEFRAG (0, ' + RTRIM(@objectid) + ', ' + RTRIM(@indexid) + ')';
EXEC (@execstr);
FETCH NEXT FROM indexes INTO @tablename, @objectid, @indexid, @frag;
END;
CLOSE indexes;
DEALLOCATE indexes;
DROP TABLE #fraglist;
GO
update settings set 
SettingValue='108.0' 
where SettingName='DBVersion'
GO
