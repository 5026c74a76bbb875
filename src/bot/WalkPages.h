#pragma once
// The walker's round: the game's pages it asks for, one a tick and in this
// order, so that the player is seen about the site. Each comes with the
// caption and line the practice server shows on it; those the server shows
// otherwise (the main page, the storage) have none here.
#include <array>

namespace kv {

struct WalkPage {
    const char* path;
    const char* title; // null: the practice server has a page of its own for it
    const char* text;
};

inline constexpr std::array<WalkPage, 23> kWalkPages = {{
    {"/game/index", nullptr, nullptr},
    {"/bank/main/gold", "Золото", "Золото можно купить или заработать в боях."},
    {"/bank/main/storage", nullptr, nullptr},
    {"/bank/main/lombard", "Ломбард", "Ломбард принимает трофеи под залог."},
    {"/profile/user", "Профиль", "Ваш профиль командира."},
    {"/profile/user/skills", "Навыки", "Навыки командира растут с опытом."},
    {"/profile/user/achievements", "Достижения", "Достижения за бои и развитие."},
    {"/profile/user/property", "Имущество", "Ваши постройки и техника."},
    {"/mail/main/mail", "Почта", "Новых писем нет."},
    {"/mail/main/compose", "Новое письмо", "Напишите письмо другому игроку."},
    {"/mail/main/contacts", "Контакты", "Список контактов пуст."},
    {"/mail/main/ignore", "Игнор-лист", "Игнор-лист пуст."},
    {"/game/hospital", "Госпиталь", "Госпиталь возвращает армии силы."},
    {"/operations/index", "Операции", "Доступные операции появятся позже."},
    {"/headquartersmissions/main", "Штаб", "Задания штаба обновляются каждый день."},
    {"/units/index", "Войска", "Ваши войска готовы к бою."},
    {"/units/index/marines", "Морская пехота", "Морская пехота в казармах."},
    {"/units/index/aviation", "Авиация", "Авиация на аэродроме."},
    {"/units/index/unique_units", "Уникальные войска", "Уникальные войска пока не открыты."},
    {"/buildings/index", "Постройки", "Постройки вашей базы."},
    {"/buildings/index/defense", "Оборона", "Оборонительные сооружения."},
    {"/buildings/index/energy", "Энергетика", "Электростанции вашей базы."},
    {"/news/index", "Новости", "Новостей пока нет."},
}};

} // namespace kv
